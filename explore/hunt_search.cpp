#include "explore/hunt_search.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <tuple>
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
    arms_.push_back({std::move(arm), {}, 0, {}, std::move(reached), false, 0});
  }
}

unsigned HuntSearch::first_trials(const HuntArmState& state) const {
  if (state.arm.kind == HuntArm::Kind::plain) return std::max(settings_.plain_trials, settings_.initial_trials);
  // Two holds that open a window only together, each drawn across its range, meet in a few
  // trials of many: a pair on one call has been chosen for that, and gets more to show it.
  return state.one_call ? ONE_CALL_FIRST_TRIALS * settings_.initial_trials : settings_.initial_trials;
}

bool HuntSearch::wants_first_trial(const HuntArmState& state) const {
  if (!state.one_call) return state.next_index < first_trials(state);
  // Those picked and not yet recorded count as fired.
  const std::uint64_t pending = state.next_index - state.seen.size();
  return state.fired_trials + pending < first_trials(state) &&
         state.next_index < std::uint64_t{ONE_CALL_TRIALS_AT_MOST} * first_trials(state);
}

bool HuntSearch::found(const HuntArmState& state) const {
  return state.stats.violations >= settings_.found_after;
}

// Under exactly-once a kill gives the guarantee map its row and nothing else: a kill there
// changes who delivers, or loses or duplicates the message, by its nature, and were that
// counted as interest the kills would draw the trials that the delays and their pairs need.
bool HuntSearch::maps_only(const HuntArmState& state) const {
  return state.arm.kind == HuntArm::Kind::kill && settings_.expect == Guarantee::exactly_once;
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
  // First trials, one round of every arm after the other, so that all are seen early; those
  // that only map a guarantee once the others have had theirs.
  for (const bool mapping : {false, true}) {
    for (bool added = true; picks.size() < size && added;) {
      added = false;
      for (std::size_t i = 0; i < arms_.size() && picks.size() < size; ++i) {
        HuntArmState& state = arms_[i];
        if (maps_only(state) != mapping) continue;
        // A found arm has shown what it shows; the plain arm's are the others' measure.
        if (wants_first_trial(state) && (state.arm.kind == HuntArm::Kind::plain || !found(state))) {
          picks.push_back({i, state.next_index++});
          added = true;
        }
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
  if (fired && !state.arm.faults.empty()) ++state.fired_trials;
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
  const std::vector<RaceDraw>& focus = state.fired_at.empty() ? state.arm.reached : state.fired_at;
  if (!focus.empty()) {
    const std::uint64_t draw = hunt_draw(seed, label, pick.index, FOCUS_SALT);
    if (draw % 4 != 0) return focus[(draw / 4) % focus.size()];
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
    if (!maps_only(state)) stats.interest += CHANGE_INTEREST;
  }
}

void HuntSearch::restate() {
  for (HuntArmState& state : arms_) {
    ArmStats stats;
    for (const auto& [outcome, race] : state.seen) count(state, stats, outcome, race);
    state.stats = stats;
  }
}

DelayPairs delay_pairs(const std::vector<HuntArm>& delays, const std::vector<double>& moved, double shift_share) {
  const auto role_of = [&](std::size_t i) { return delays[i].faults.front().role; };
  const auto shifts = [&](std::size_t i) { return moved[i] >= shift_share; };
  const auto delivers = [&](std::size_t i) {
    return role_of(i) == FaultRole::listener || role_of(i) == FaultRole::hook_check;
  };
  struct Ranked {
    std::size_t ways;  // for a pair on one call: how many pairs of its roles that call makes
    double score;
    std::size_t a;
    std::size_t b;
  };
  std::vector<Ranked> one_call;
  std::vector<Ranked> shifters;
  // Of two roles on one call: by the roles and the call, which counts its pairs.
  std::map<std::tuple<FaultRole, FaultRole, std::string>, std::size_t> ways;
  const auto call_of = [&](std::size_t a, std::size_t b) {
    return std::make_tuple(std::min(role_of(a), role_of(b)), std::max(role_of(a), role_of(b)),
                           delays[a].faults.front().traced_syscalls.front());
  };
  for (std::size_t a = 0; a < delays.size(); ++a) {
    if (delays[a].faults.size() != 1) continue;
    for (std::size_t b = a + 1; b < delays.size(); ++b) {
      if (delays[b].faults.size() != 1 || role_of(a) == role_of(b)) continue;
      const bool shared = share_a_folder(delays[a], delays[b]);
      const double score = (share_a_file(delays[a], delays[b]) ? 4.0 : 0.0) + (shared ? 2.0 : 0.0) +
                           (delivers(a) ? 1.0 : 0.0) + (delivers(b) ? 1.0 : 0.0) + moved[a] + moved[b];
      if (race_on_one_call(delays[a], delays[b])) {
        ++ways[call_of(a, b)];
        one_call.push_back({0, score, a, b});
      }
      if ((shifts(a) && (shifts(b) || shared)) || (shifts(b) && shared)) shifters.push_back({0, score, a, b});
    }
  }
  for (Ranked& pair : one_call) pair.ways = ways[call_of(pair.a, pair.b)];
  std::stable_sort(one_call.begin(), one_call.end(), [](const Ranked& p, const Ranked& q) {
    return p.ways != q.ways ? p.ways < q.ways : p.score > q.score;
  });
  std::stable_sort(shifters.begin(), shifters.end(), [](const Ranked& p, const Ranked& q) { return p.score > q.score; });
  DelayPairs pairs;
  for (const Ranked& pair : one_call) pairs.one_call.emplace_back(pair.a, pair.b);
  for (const Ranked& pair : shifters) pairs.shifters.emplace_back(pair.a, pair.b);
  return pairs;
}

std::vector<RaceDraw> common_races(const std::vector<RaceDraw>& a, const std::vector<RaceDraw>& b) {
  std::vector<RaceDraw> both;
  for (const RaceDraw& race : a) {
    if (std::find(b.begin(), b.end(), race) != b.end()) both.push_back(race);
  }
  return both;
}

std::vector<RaceDraw> pair_races(const std::vector<RaceDraw>& a, const std::vector<RaceDraw>& b) {
  if (std::vector<RaceDraw> both = common_races(a, b); !both.empty()) return both;
  std::vector<RaceDraw> either;
  for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    for (const std::vector<RaceDraw>* races : {&a, &b}) {
      if (i < races->size() && std::find(either.begin(), either.end(), (*races)[i]) == either.end()) {
        either.push_back((*races)[i]);
      }
    }
  }
  return either;
}

void HuntSearch::add_pairs(const std::vector<std::size_t>& delays,
                           const std::vector<std::pair<std::size_t, std::size_t>>& pairs, bool one_call,
                           std::size_t& made, std::size_t at_most) {
  for (const auto& [x, y] : pairs) {
    if (made >= at_most) break;
    const std::size_t a = delays[x];
    const std::size_t b = delays[y];
    if (!combined_.insert({a, b}).second) continue;
    if (std::optional<HuntArm> arm = combined_arm(arms_[a].arm, arms_[b].arm)) {
      // Where both fired, when they have in one race; else where either did, until both do.
      arm->reached = pair_races(arms_[a].fired_at, arms_[b].fired_at);
      std::vector<RaceDraw> fired = common_races(arms_[a].fired_at, arms_[b].fired_at);
      arms_.push_back({std::move(*arm), {}, 0, {}, std::move(fired), one_call, 0});
      ++made;
    }
  }
}

void HuntSearch::combine() {
  if (combinations_ >= settings_.combine_at_most && one_call_combinations_ >= settings_.one_call_at_most) return;
  // Once every arm of one fault has had its first trials (the kills that only map a guarantee
  // aside, whose come last): a pair is judged by both its arms.
  for (const HuntArmState& state : arms_) {
    if (state.arm.kind != HuntArm::Kind::combined && !maps_only(state) && state.stats.trials < first_trials(state)) {
      return;
    }
  }
  // The delay arms that break nothing, and how often each changed who delivers.
  std::vector<std::size_t> delays;
  std::vector<HuntArm> arms;
  std::vector<double> moved;
  for (std::size_t i = 0; i < arms_.size(); ++i) {
    const HuntArmState& state = arms_[i];
    if (state.arm.kind != HuntArm::Kind::delay || state.stats.violations != 0) continue;
    delays.push_back(i);
    arms.push_back(state.arm);
    moved.push_back(share_of(state.stats.changed - state.stats.count(Outcome::failed), state.stats.trials));
  }
  const DelayPairs pairs = delay_pairs(arms, moved, settings_.combine_share);
  add_pairs(delays, pairs.one_call, true, one_call_combinations_, settings_.one_call_at_most);
  add_pairs(delays, pairs.shifters, false, combinations_, settings_.combine_at_most);
}

}  // namespace skorrel::explore
