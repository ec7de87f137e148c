#include "explore/hunt_search.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace skorrel::explore {
namespace {

// What one trial is worth to the search.
constexpr double VIOLATION_INTEREST = 1.0;
constexpr double CHANGE_INTEREST = 0.4;
constexpr double FAILURE_INTEREST = 0.05;
// How much an arm's uncertainty counts beside its interest.
constexpr double EXPLORATION = 0.5;

std::size_t slot(Outcome outcome) { return static_cast<std::size_t>(outcome); }

}  // namespace

bool hunt_violation(const HuntArm& arm, Outcome outcome, Guarantee expect) {
  if (arm.kind == HuntArm::Kind::kill && expect == Guarantee::exactly_once) return false;
  return is_violation(outcome, expect);
}

HuntSearch::HuntSearch(std::vector<HuntArm> arms, HuntSearchSettings settings) : settings_(settings) {
  for (HuntArm& arm : arms) arms_.push_back({std::move(arm), {}, 0, {}, {}});
}

unsigned HuntSearch::first_trials(const HuntArmState& state) const {
  return state.arm.kind == HuntArm::Kind::plain ? std::max(settings_.plain_trials, settings_.initial_trials)
                                                : settings_.initial_trials;
}

bool HuntSearch::found(const HuntArmState& state) const {
  return state.stats.violations >= settings_.found_after;
}

std::size_t HuntSearch::arms_tried() const {
  return static_cast<std::size_t>(
      std::count_if(arms_.begin(), arms_.end(), [](const HuntArmState& state) { return state.stats.trials > 0; }));
}

bool HuntSearch::plain_gives(Outcome outcome, const RaceDraw& race) const {
  const auto at = plain_at_.find(race);
  const std::set<Outcome>& seen = at != plain_at_.end() ? at->second : plain_any_;
  return seen.count(outcome) > 0;
}

double HuntSearch::index_of(const HuntArmState& state, std::uint64_t extra) const {
  const double n = static_cast<double>(state.next_index + extra);
  const double mean = state.stats.trials == 0 ? 0 : state.stats.interest / static_cast<double>(state.stats.trials);
  const double total = static_cast<double>(std::max<std::uint64_t>(total_, 2));
  return mean + EXPLORATION * std::sqrt(2 * std::log(total) / std::max(n, 1.0));
}

std::vector<HuntPick> HuntSearch::next(std::size_t size) {
  std::vector<HuntPick> picks;
  // First trials, one round of every arm after the other, so that all are seen early.
  for (bool added = true; picks.size() < size && added;) {
    added = false;
    for (std::size_t i = 0; i < arms_.size() && picks.size() < size; ++i) {
      HuntArmState& state = arms_[i];
      if (state.next_index < first_trials(state)) {
        picks.push_back({i, state.next_index++});
        added = true;
      }
    }
  }
  // Then by the index: the pick made, its arm counts one trial more for the next pick.
  while (picks.size() < size) {
    std::optional<std::size_t> best;
    double best_index = -1;
    for (std::size_t i = 0; i < arms_.size(); ++i) {
      const HuntArmState& state = arms_[i];
      if (found(state)) continue;
      const double index = index_of(state, 0);
      if (index > best_index) {
        best_index = index;
        best = i;
      }
    }
    if (!best) break;
    picks.push_back({*best, arms_[*best].next_index++});
  }
  return picks;
}

void HuntSearch::record(const HuntPick& pick, Outcome outcome, const RaceDraw& race, bool fired) {
  HuntArmState& state = arms_.at(pick.arm);
  state.seen.emplace_back(outcome, race);
  if (fired && !state.arm.faults.empty() &&
      std::find(state.fired_at.begin(), state.fired_at.end(), race) == state.fired_at.end()) {
    state.fired_at.push_back(race);
  }
  ++total_;
  if (state.arm.kind == HuntArm::Kind::plain && outcome != Outcome::failed) {
    plain_at_[race].insert(outcome);
    plain_any_.insert(outcome);
  }
  restate();
}

RaceDraw HuntSearch::race_of(const HuntPick& pick, const RacePlans& plans, std::uint64_t seed) const {
  // Apart from the hook delay's own draw and the faults'.
  constexpr std::uint64_t FOCUS_SALT = 0x464f435553;
  const HuntArmState& state = arms_.at(pick.arm);
  const std::string label = state.arm.label();
  if (!state.fired_at.empty()) {
    const std::uint64_t draw = hunt_draw(seed, label, pick.index, FOCUS_SALT);
    if (draw % 4 != 0) return state.fired_at[(draw / 4) % state.fired_at.size()];
  }
  return hunt_race(plans, seed, label, pick.index);
}

// Every arm's counts and interest from its outcomes, as the plain arm's now judge them.
void HuntSearch::restate() {
  for (HuntArmState& state : arms_) {
    ArmStats stats;
    for (const auto& [outcome, race] : state.seen) {
      ++stats.trials;
      ++stats.outcomes[slot(outcome)];
      if (hunt_violation(state.arm, outcome, settings_.expect)) {
        ++stats.violations;
        ++stats.changed;
        stats.interest += VIOLATION_INTEREST;
      } else if (outcome == Outcome::failed) {
        ++stats.changed;
        stats.interest += FAILURE_INTEREST;
      } else if (state.arm.kind != HuntArm::Kind::plain && !plain_gives(outcome, race)) {
        ++stats.changed;
        stats.interest += CHANGE_INTEREST;
      }
    }
    state.stats = stats;
  }
}

void HuntSearch::combine() {
  if (combinations_ >= settings_.combine_at_most * (settings_.combine_at_most - 1) / 2) return;
  // The delay arms, seen in full, that change who delivers and break nothing.
  std::vector<std::size_t> shifters;
  for (std::size_t i = 0; i < arms_.size(); ++i) {
    const HuntArmState& state = arms_[i];
    if (state.arm.kind != HuntArm::Kind::delay || state.stats.trials < settings_.initial_trials) continue;
    if (state.stats.violations > 0) continue;
    const std::uint64_t moved = state.stats.changed - state.stats.count(Outcome::failed);
    if (static_cast<double>(moved) >= settings_.combine_share * static_cast<double>(state.stats.trials)) {
      shifters.push_back(i);
    }
  }
  std::stable_sort(shifters.begin(), shifters.end(), [&](std::size_t a, std::size_t b) {
    const ArmStats& x = arms_[a].stats;
    const ArmStats& y = arms_[b].stats;
    return static_cast<double>(x.changed) / static_cast<double>(x.trials) >
           static_cast<double>(y.changed) / static_cast<double>(y.trials);
  });
  if (shifters.size() > settings_.combine_at_most) shifters.resize(settings_.combine_at_most);
  std::sort(shifters.begin(), shifters.end());
  for (std::size_t a = 0; a < shifters.size(); ++a) {
    for (std::size_t b = a + 1; b < shifters.size(); ++b) {
      if (!combined_.insert({shifters[a], shifters[b]}).second) continue;
      if (std::optional<HuntArm> arm = combined_arm(arms_[shifters[a]].arm, arms_[shifters[b]].arm)) {
        arms_.push_back({std::move(*arm), {}, 0, {}, {}});
        ++combinations_;
      }
    }
  }
}

}  // namespace skorrel::explore
