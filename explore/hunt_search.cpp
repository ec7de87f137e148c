#include "explore/hunt_search.h"

#include <algorithm>
#include <cmath>
#include <iterator>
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

double share_of(std::uint64_t part, std::uint64_t whole) {
  return whole == 0 ? 0 : static_cast<double>(part) / static_cast<double>(whole);
}

}  // namespace

bool hunt_violation(const HuntArm& arm, Outcome outcome, Guarantee expect) {
  if (arm.kind == HuntArm::Kind::kill && expect == Guarantee::exactly_once) return false;
  return is_violation(outcome, expect);
}

HuntSearch::HuntSearch(std::vector<HuntArm> arms, HuntSearchSettings settings) : settings_(settings) {
  for (HuntArm& arm : arms) {
    std::vector<RaceDraw> reached = arm.reached;
    arms_.push_back({std::move(arm), {}, 0, {}, std::move(reached)});
  }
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
  const auto pulse = plain_at_.find(race.pulse_interval_ms);
  if (pulse == plain_at_.end()) return plain_any_.count(outcome) > 0;
  const std::map<unsigned, std::set<Outcome>>& by_hook = pulse->second;
  if (const auto at = by_hook.find(race.hook_delay_ms); at != by_hook.end()) return at->second.count(outcome) > 0;
  // Not tried there: what it gave at the nearest hook delays tried with the same pulse, on
  // either side.
  const auto above = by_hook.lower_bound(race.hook_delay_ms);
  if (above != by_hook.end() && above->second.count(outcome) > 0) return true;
  return above != by_hook.begin() && std::prev(above)->second.count(outcome) > 0;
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
      // A found arm has shown what it shows; the plain arm's are the others' measure.
      if (state.next_index < first_trials(state) && (state.arm.kind == HuntArm::Kind::plain || !found(state))) {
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
  // What the plain product gives judges every other arm's trials anew; any other trial counts
  // for its own arm alone, so that a long hunt does not count every trial again at each.
  if (state.arm.kind == HuntArm::Kind::plain) {
    if (outcome != Outcome::failed) {
      plain_at_[race.pulse_interval_ms][race.hook_delay_ms].insert(outcome);
      plain_any_.insert(outcome);
    }
    restate();
  } else {
    count(state, state.stats, outcome, race);
  }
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
void HuntSearch::count(const HuntArmState& state, ArmStats& stats, Outcome outcome, const RaceDraw& race) const {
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

void HuntSearch::restate() {
  for (HuntArmState& state : arms_) {
    ArmStats stats;
    for (const auto& [outcome, race] : state.seen) count(state, stats, outcome, race);
    state.stats = stats;
  }
}

void HuntSearch::combine() {
  if (combinations_ >= settings_.combine_at_most) return;
  // Once every arm of one fault has had its first trials: a pair is judged by both its arms.
  for (const HuntArmState& state : arms_) {
    if (state.arm.kind != HuntArm::Kind::combined && state.stats.trials < first_trials(state)) return;
  }
  const auto moved_share = [&](const HuntArmState& state) {
    const std::uint64_t moved = state.stats.changed - state.stats.count(Outcome::failed);
    return share_of(moved, state.stats.trials);
  };
  // The delay arms that break nothing: those that change who delivers, and the rest, which may
  // hold a role where another passes it only together with one of them.
  std::vector<std::size_t> delays;
  for (std::size_t i = 0; i < arms_.size(); ++i) {
    const HuntArmState& state = arms_[i];
    if (state.arm.kind == HuntArm::Kind::delay && state.stats.violations == 0) delays.push_back(i);
  }
  const auto shifts = [&](std::size_t i) { return moved_share(arms_[i]) >= settings_.combine_share; };
  const auto delivers = [&](std::size_t i) {
    const FaultRole role = arms_[i].arm.faults.front().role;
    return role == FaultRole::listener || role == FaultRole::hook_check;
  };
  // Of two roles, one held while the other passes it: a shifter with another shifter, or with
  // a delay on the same folders, the places that race with it. Those on one file come first,
  // then those on one folder, then those of the roles that deliver, then those that shift most.
  struct Pair {
    double score;
    std::size_t a;
    std::size_t b;
  };
  std::vector<Pair> pairs;
  for (std::size_t x = 0; x < delays.size(); ++x) {
    for (std::size_t y = x + 1; y < delays.size(); ++y) {
      const std::size_t a = delays[x];
      const std::size_t b = delays[y];
      if (arms_[a].arm.faults.front().role == arms_[b].arm.faults.front().role) continue;
      if (combined_.count({a, b}) > 0) continue;
      const bool shared = share_a_folder(arms_[a].arm, arms_[b].arm);
      if (!(shifts(a) && (shifts(b) || shared)) && !(shifts(b) && shared)) continue;
      const double score = (share_a_file(arms_[a].arm, arms_[b].arm) ? 4.0 : 0.0) + (shared ? 2.0 : 0.0) +
                           (delivers(a) ? 1.0 : 0.0) + (delivers(b) ? 1.0 : 0.0) + moved_share(arms_[a]) +
                           moved_share(arms_[b]);
      pairs.push_back({score, a, b});
    }
  }
  std::stable_sort(pairs.begin(), pairs.end(), [](const Pair& p, const Pair& q) { return p.score > q.score; });
  for (const Pair& pair : pairs) {
    if (combinations_ >= settings_.combine_at_most) break;
    combined_.insert({pair.a, pair.b});
    if (std::optional<HuntArm> arm = combined_arm(arms_[pair.a].arm, arms_[pair.b].arm)) {
      std::vector<RaceDraw> reached = arm->reached;
      arms_.push_back({std::move(*arm), {}, 0, {}, std::move(reached)});
      ++combinations_;
    }
  }
}

}  // namespace skorrel::explore
