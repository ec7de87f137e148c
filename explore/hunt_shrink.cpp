#include "explore/hunt_shrink.h"

#include <algorithm>
#include <utility>

#include "explore/explain.h"
#include "explore/fault_point.h"

namespace skorrel::explore {

std::vector<DrawnFault> fixed_faults(const std::vector<DrawnFault>& faults) {
  std::vector<DrawnFault> fixed;
  for (const DrawnFault& drawn : faults) fixed.push_back({parse_fault(drawn.text()), drawn.delay_ms});
  return fixed;
}

namespace {

// The fault with its delay, one value already, set to `delay_ms`, its text written anew.
Fault with_delay(const Fault& fault, unsigned delay_ms) {
  FaultAction action = fault.action;
  action.delay = {delay_ms, delay_ms};
  return parse_fault(fault_text_with(fault, action));
}

bool delays(const DrawnFault& drawn) {
  const FaultAction::Kind kind = drawn.fault.action.kind;
  return kind == FaultAction::Kind::delay || kind == FaultAction::Kind::delay_exit;
}

class Shrinker {
 public:
  Shrinker(const TrialResult& violation, const RunTrials& run_many, const std::function<std::uint64_t()>& next_number)
      : violation_(violation), run_many_(run_many), next_number_(next_number) {}

  // How many of SHRINK_ATTEMPTS runs of `faults` give the violation's fate.
  unsigned rate(const std::vector<DrawnFault>& faults) {
    std::vector<TrialSettings> batch;
    for (unsigned i = 0; i < SHRINK_ATTEMPTS; ++i) batch.push_back(settings_with(faults));
    const std::vector<TrialResult> results = run_many_(batch);
    runs_ += static_cast<unsigned>(results.size());
    return static_cast<unsigned>(std::count_if(results.begin(), results.end(),
                                               [&](const TrialResult& again) { return same_fate(violation_, again); }));
  }

  // Whether a smaller reproduction that gives the fate `smaller` times keeps up with the one
  // it shrinks, which gives it `current` times: as often, or at least two times in three. A
  // rare violation shrunk by chance alone would reproduce no more; and a step kept at half the
  // runs, where a few runs measure the rate so roughly, left reproductions that gave the
  // violation 1 to 4 times in 10.
  static bool keeps(unsigned smaller, unsigned current) {
    return smaller > 0 && (smaller >= current || 3 * smaller >= 2 * SHRINK_ATTEMPTS);
  }

  TrialSettings settings_with(const std::vector<DrawnFault>& faults) const {
    TrialSettings settings = violation_.settings;
    settings.number = next_number_();
    settings.faults = faults;
    return settings;
  }

  unsigned runs() const { return runs_; }

 private:
  const TrialResult& violation_;
  const RunTrials& run_many_;
  const std::function<std::uint64_t()>& next_number_;
  unsigned runs_ = 0;
};

}  // namespace

ShrunkViolation shrink_violation(const TrialResult& violation, const RunTrials& run_many,
                                 const std::function<std::uint64_t()>& next_number) {
  Shrinker shrinker(violation, run_many, next_number);
  std::vector<DrawnFault> faults = fixed_faults(violation.settings.faults);
  unsigned current = shrinker.rate(faults);
  // The fewest faults: each left out in turn while the others still give the fate.
  for (std::size_t i = 0; faults.size() > 1 && i < faults.size();) {
    std::vector<DrawnFault> fewer = faults;
    fewer.erase(fewer.begin() + static_cast<std::ptrdiff_t>(i));
    if (const unsigned rate = shrinker.rate(fewer); Shrinker::keeps(rate, current)) {
      faults = std::move(fewer);
      current = rate;
    } else {
      ++i;
    }
  }
  // The shortest delays: each halved while the fate still shows as often.
  for (std::size_t i = 0; i < faults.size(); ++i) {
    for (unsigned halving = 0; halving < SHRINK_HALVINGS && delays(faults[i]) && faults[i].delay_ms > 1; ++halving) {
      std::vector<DrawnFault> shorter = faults;
      const unsigned half = faults[i].delay_ms / 2;
      shorter[i] = {with_delay(faults[i].fault, half), half};
      const unsigned rate = shrinker.rate(shorter);
      if (!Shrinker::keeps(rate, current)) break;
      faults = std::move(shorter);
      current = rate;
    }
  }
  ShrunkViolation shrunk;
  shrunk.found = violation;
  shrunk.reproduction = shrinker.settings_with(faults);
  // As the reproduction command runs it: one trial at a time.
  for (unsigned i = 0; i < CONFIRM_RUNS; ++i) {
    const std::vector<TrialResult> again = run_many({shrinker.settings_with(faults)});
    if (again.empty()) break;
    ++shrunk.confirm_runs;
    if (same_fate(violation, again.front())) ++shrunk.confirmed;
  }
  shrunk.shrink_runs = shrinker.runs();
  return shrunk;
}

bool reproduces_often(unsigned confirmed, unsigned confirm_runs) {
  return confirm_runs > 0 && 2 * confirmed >= confirm_runs;
}

void take_shrink(HuntFinding& finding, const ShrunkViolation& shrunk, std::uint64_t from) {
  ++finding.shrinks;
  if (finding.shrinks > 1 && shrunk.confirmed <= finding.confirmed) return;
  finding.shrunk_from = from;
  finding.reproduction = shrunk.reproduction;
  finding.shrink_runs = shrunk.shrink_runs;
  finding.confirmed = shrunk.confirmed;
  finding.confirm_runs = shrunk.confirm_runs;
  finding.explanation.reset();
}

}  // namespace skorrel::explore
