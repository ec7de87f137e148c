#pragma once
// The end of an exploration on standard output: the start line, the table, the violations
// with a command that reproduces each, and the failed trials.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "explore/stats.h"
#include "explore/trial.h"

namespace skorrel::explore {

inline constexpr std::size_t LISTED_AT_MOST = 10;

// What a reproduction command needs besides the trial.
struct ReproductionContext {
  std::string program;                   // how this explorer was started
  std::string product;                   // --morv
  std::optional<std::string> morv_fault;  // the stand-in's MORV_FAULT, when set
};

// A word for a POSIX shell: as it is when it needs no quoting, else in single quotes.
std::string shell_word(const std::string& word);

// One line that runs the trial's parameters again, stopping at the first violation.
std::string reproduction_command(const TrialResult& trial, const ReproductionContext& context);

// The violations (at most LISTED_AT_MOST, then the count of the rest) and the failed trials
// likewise; results in trial order.
std::string format_violations(const std::vector<TrialResult>& results, const ReproductionContext& context);

}  // namespace skorrel::explore
