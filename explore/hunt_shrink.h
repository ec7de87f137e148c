#pragma once
// A hunt's violation made small and then confirmed: the fewest of its faults and the shortest
// delays that still give it, and how often the reproduction that is left gives it again.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "explore/hunt_report.h"
#include "explore/trial.h"

namespace skorrel::explore {

// Runs of one shrinking step (any that shows the fate keeps the step), the halvings of a
// delay tried at most, and the runs of the confirmation.
inline constexpr unsigned SHRINK_ATTEMPTS = 6;
inline constexpr unsigned SHRINK_HALVINGS = 5;
inline constexpr unsigned CONFIRM_RUNS = 10;

// Runs trials of the given settings, as many at once as it likes, and returns their results
// in the same order (fewer when it was stopped).
using RunTrials = std::function<std::vector<TrialResult>(const std::vector<TrialSettings>&)>;

struct ShrunkViolation {
  // What the search saw, and the reproduction it came to: its faults each fixed at one delay.
  TrialResult found;
  TrialSettings reproduction;
  unsigned shrink_runs = 0;
  unsigned confirmed = 0;  // of confirm_runs
  unsigned confirm_runs = 0;
};

// The faults of `settings` with every drawn delay fixed at the value drawn.
std::vector<DrawnFault> fixed_faults(const std::vector<DrawnFault>& faults);

// Shrinks `violation`: each fault left out in turn, then each delay halved, while the smaller
// reproduction gives its fate (same_fate) as often as the one before in SHRINK_ATTEMPTS runs,
// or at least two times in three; then the reproduction is run CONFIRM_RUNS times one at a time, as
// its command runs it. `run_many` runs the trials; each gets its number from `next_number`.
ShrunkViolation shrink_violation(const TrialResult& violation, const RunTrials& run_many,
                                 const std::function<std::uint64_t()>& next_number);

// Whether a reproduction gave its violation again at least half the time in its confirmation.
// One that gave it less often leaves its user rerunning it in hope; another trial that showed
// the violation is shrunk then, its drawn delays meeting the window more squarely.
bool reproduces_often(unsigned confirmed, unsigned confirm_runs);

// `finding` once another of its violating trials, the search's trial `from`, was shrunk to
// `shrunk`: one more of its shrinks, whose reproduction it takes when it is the first or when
// it reproduced more often than the one taken before.
void take_shrink(HuntFinding& finding, const ShrunkViolation& shrunk, std::uint64_t from);

}  // namespace skorrel::explore
