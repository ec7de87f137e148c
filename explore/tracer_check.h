#pragma once
// Whether the faults asked for can be injected here, found out once before any trial: strace
// must be installed, recent enough, allowed to trace, and must take the faults as written.

#include <optional>
#include <string>
#include <vector>

#include "explore/fault.h"

namespace skorrel::explore {

// strace 5.7 brought every action the faults use.
inline constexpr unsigned TRACER_MIN_MAJOR = 5;
inline constexpr unsigned TRACER_MIN_MINOR = 7;

struct TracerCheck {
  std::string version;                 // as strace gives it, e.g. "6.1"
  std::optional<std::string> problem;  // one line, fit to follow "error: "
};

// What the tracer is wanted for, which names the option (or the command) in a problem. A
// hunt's check is the timeline's: it traces every invocation, and injects as a timeline does.
enum class TracerUse { faults, timeline, hunt };

TracerCheck check_tracer(const std::vector<Fault>& faults, TracerUse use = TracerUse::faults);

// The version in strace's "-V" output ("strace -- version 6.1"), or nothing.
std::optional<std::string> tracer_version(const std::string& version_output);

// Whether `version` ("5.7", "6.1.2") is at least TRACER_MIN_MAJOR.TRACER_MIN_MINOR.
bool tracer_version_suffices(const std::string& version);

}  // namespace skorrel::explore
