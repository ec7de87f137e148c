#pragma once
// What strace's report of one traced product invocation (`-f -qq -o FILE`) says of the faults
// injected into it: whether each fired, how far the calls it counts got, and whether one of
// its kills ended a process.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "explore/fault.h"

namespace skorrel::explore {

// What one traced invocation's trace file says of one fault injected into it.
struct FaultFiring {
  // Injections seen: (INJECTED) errors, (DELAYED) delays, a kill that ended a process.
  std::uint64_t fired = 0;
  // The most calls of one name in the fault's set made by one process: how far a count @N got.
  std::uint64_t most_calls = 0;
};

// What one traced invocation's trace file says of the faults injected into it.
struct TraceFindings {
  std::vector<FaultFiring> faults;  // one per fault given, in their order
  // The fault (index) whose kill ended a process of the invocation, when one did; the first
  // such when several did.
  std::optional<std::size_t> killed_by;
};

// Reads the trace of an invocation that ran with `faults` (those that apply to its role, in
// the order given to strace_arguments). Calls are counted per process and call name, as
// strace counts for @N. strace names no injected signal: a kill fired when a process died by
// SIGKILL inside a call the fault names, and with @N only when that call was the Nth of its
// name in that process. A trace fault never fires; its calls are counted all the same. Lines
// not understood are passed over, and so is a last line without its newline: strace ends
// every line it writes, so that one was cut short.
TraceFindings read_trace(std::string_view trace, const std::vector<Fault>& faults);

// read_trace of the file at `path`, read a line at a time, so that a long trace (a product
// that writes a line at a time, traced at its writes) never sits in memory whole. Throws
// ExploreError when the file cannot be opened.
TraceFindings read_trace_file(const std::filesystem::path& path, const std::vector<Fault>& faults);

}  // namespace skorrel::explore
