#pragma once
// strace's report of one traced product invocation, as written for a timeline
// (timeline_strace_arguments: `-f -ttt -T -yy -s N`), read a line at a time into calls.
//
// Where strace 6.1 puts its times, found by experiment:
//   - every line starts with the pid and the wall-clock time of its event, in seconds
//     with microseconds (-ttt); a call's line carries the time the call was entered;
//   - -T, the "<0.000039>" at the end, runs from the entry to the return;
//   - inject=...:delay_enter=: the time stamp is taken before the delay, and -T includes
//     it: a 200 ms delay shows as "= 0 (DELAYED) <0.200223>";
//   - inject=...:delay_exit=: the call runs at once and -T excludes the delay ("= 0
//     (DELAYED) <0.000121>"); the delay falls between the return and the process's next
//     line, which is 200 ms later;
//   - a call that another process's line interrupts is split into "name(args <unfinished
//     ...>" and, later, "<... name resumed>rest) = result <duration>", whose -T runs from
//     the entry line's time;
//   - a call cut short by a kill never returns: "name(args) = ?", or "name(args <unfinished
//     ...>) = ?", without -T, then "+++ killed by SIGKILL +++" at the kill's time; an injected
//     signal=SIGKILL shows the same;
//   - "+++ exited with N +++" ends a process; exit_group itself shows "= ?".

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "explore/fault.h"

namespace skorrel::explore {

// The longest line kept whole. A longer one (a write of much data, say) keeps its first
// STRACE_LINE_HEAD bytes and its last STRACE_LINE_TAIL, where the result stands, joined by
// "…", so that memory stays bounded whatever strace wrote.
inline constexpr std::size_t STRACE_LINE_BYTES = 64 * 1024;
inline constexpr std::size_t STRACE_LINE_TAIL = 1024;
inline constexpr std::size_t STRACE_LINE_HEAD = STRACE_LINE_BYTES - STRACE_LINE_TAIL;

// What the timeline's trace shows of each string argument, in bytes.
inline constexpr unsigned TIMELINE_STRING_BYTES = 4096;

// One event of a trace: a system call (its two lines joined when strace split it), a signal
// delivered, or a process's end.
struct StraceCall {
  enum class Kind { call, signal, exited, killed };
  Kind kind = Kind::call;
  std::uint64_t pid = 0;
  // Microseconds since the epoch: a call's entry; the line's time for the other kinds.
  std::int64_t start_us = 0;
  // From -T; nothing when the call never returned, or the trace has no -T.
  std::optional<std::int64_t> duration_us;
  // A call: its name. A signal, or a kill: the signal's name ("SIGKILL").
  std::string name;
  // A call: its arguments as strace wrote them, between the parentheses. A signal: the
  // text between its braces.
  std::string args;
  // A call's result as strace wrote it, without its markers and -T: "0", "-1 ENOENT (No
  // such file or directory)", "3</home/inbox/m.msg>", "?" for a call that never returned.
  std::string result;
  std::string errno_name;        // "ENOENT" for a failed call, else empty
  bool injected = false;         // (INJECTED): an error strace injected
  bool delayed = false;          // (DELAYED): a delay strace injected
  bool split = false;            // written as <unfinished ...> and <... resumed>
  bool killed = false;           // cut short by a kill: the process died inside it
  bool cut = false;              // its line was longer than STRACE_LINE_BYTES
  std::optional<int> exit_code;  // exited: the process's exit code
  // A delayed call: from its return to the process's next line, where a delay on exit
  // shows; nothing when the process wrote no more.
  std::optional<std::int64_t> next_line_after_us;

  bool returned() const { return kind == Kind::call && result != "?"; }
  // The entry plus -T, when both are known.
  std::optional<std::int64_t> return_us() const {
    return duration_us ? std::optional<std::int64_t>(start_us + *duration_us) : std::nullopt;
  }
  bool failed() const { return !errno_name.empty() && result.starts_with("-1 "); }
};

// The calls of one trace file, in the order strace finished writing them: a call at its
// return (or its kill), so that across processes the order is that of effects. Memory stays
// bounded by the line bound times the processes in the middle of a call.
class StraceLog {
 public:
  // Throws ExploreError with the system's description when the file cannot be opened.
  static StraceLog open(const std::filesystem::path& path);
  // A trace given as text, for tests and small traces.
  static StraceLog from_text(std::string text);

  StraceLog(StraceLog&&) noexcept;
  StraceLog& operator=(StraceLog&&) noexcept;
  ~StraceLog();

  // The next event, or nothing at the end. Lines not understood are passed over and
  // counted, and so is a last line without its newline: strace ends every line it
  // writes, so that one was cut short. Throws ExploreError when reading fails.
  std::optional<StraceCall> next();
  std::uint64_t lines_passed_over() const { return passed_over_; }

 private:
  StraceLog(std::unique_ptr<std::istream> in, std::string name);

  bool read_line(std::string& line, bool& cut);
  void take_line(std::string_view line, bool cut);
  void finish(StraceCall call);
  void release_held(std::uint64_t pid, std::int64_t now_us, bool killed);
  void flush_all();

  std::unique_ptr<std::istream> in_;
  std::string name_;
  std::vector<char> buffer_;
  std::size_t buffer_at_ = 0;
  std::size_t buffer_end_ = 0;
  bool ended_ = false;
  std::uint64_t passed_over_ = 0;
  std::deque<StraceCall> ready_;
  // Per pid: the entry of a call left unfinished, and a call that waits for the
  // process's next line (a call that never returned, to learn whether a kill followed;
  // a delayed call, to see how long its delay held it after its return).
  std::unordered_map<std::uint64_t, StraceCall> unfinished_;
  std::unordered_map<std::uint64_t, StraceCall> held_;
};

// Reads every event of a trace given as text (for tests and small traces).
std::vector<StraceCall> read_strace_text(std::string text);

// The strace arguments, before the traced program's, of a timeline trace: every call of
// every process traced with its time (-ttt), its duration (-T), descriptors decoded to paths
// (-yy) and TIMELINE_STRING_BYTES of each string, into `trace_output`, while `faults` are
// injected only into their own calls, as strace_arguments injects them. Process ends are
// kept in the report (no -qq), and no seccomp filter is used: it would only stop at the
// calls traced, which are all. -yy names the file behind every descriptor, even one opened
// before the trace began or inherited; strings keep strace's own escapes (no -xx), in which
// a token, being ASCII, stays readable and searchable. A fault limited to a path limits the
// whole trace to it (strace's -P, below `agent_dir`), as it does the injection.
std::vector<std::string> timeline_strace_arguments(const std::vector<Fault>& faults,
                                                   const std::vector<unsigned>& delay_ms,
                                                   const std::string& trace_output,
                                                   const std::string& agent_dir = {});

}  // namespace skorrel::explore
