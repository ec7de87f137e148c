#pragma once
// Helpers of the reliability tests: runs with a bounded memory reading, the processes a
// run left behind, and the failure message of a race report. Linux only (/proc).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "unittests/support/run_exe.h"

namespace skorrel::testing {

using Env = std::vector<std::pair<std::string, std::string>>;

struct ProbedRun {
  ExeResult result;
  // Peak resident set size of the program (or of the largest child it waited for), KiB.
  std::uint64_t peak_kib = 0;
};

// Runs `program` like run_exe, through rss_probe, which reads the peak memory use.
ProbedRun run_probed(const std::string& program, const std::vector<std::string>& args, const Env& env);

// Ids of the live processes whose environment holds a variable `name` whose value starts
// with `prefix` (zombies have no environment left and are not counted).
std::vector<int> processes_with_env(std::string_view name, std::string_view prefix);

// Polls until no process matches as above; false when some still do after `limit_seconds`.
bool processes_gone(std::string_view name, std::string_view prefix, int limit_seconds);

// The message of the single failure report in a pretty report: the text between the
// "panicked at <file>:<line>:<column>:" line and the backtrace note. Nothing when the report
// holds no failure.
std::optional<std::string> failure_message(const std::string& report);

// Whether this build runs under a sanitizer, which changes memory use beyond any bound.
constexpr bool SANITIZED_BUILD =
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    true;
#else
    false;
#endif

}  // namespace skorrel::testing
