// The search of a hunt, fed outcomes by hand: which arm each trial goes to, how outcomes are
// judged against the plain product's, and which delay arms are paired.

#include "explore/hunt_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "explore/fault.h"

namespace skorrel::explore {
namespace {

HuntArm search_arm(HuntArm::Kind kind, const std::string& text, std::vector<std::string> folders = {},
                   std::vector<RaceDraw> reached = {}) {
  return {kind, {parse_fault(text)}, MessagePhase::in_flight, std::move(folders), {}, std::move(reached)};
}

HuntArm search_delay(const std::string& text, std::vector<std::string> folders = {}) {
  return search_arm(HuntArm::Kind::delay, text, std::move(folders));
}

constexpr RaceDraw SEARCH_RACE{10, 10};

using OutcomeOf = std::function<Outcome(const HuntArm& arm, std::uint64_t index)>;

// `trials` trials in batches of `batch`, each recorded in SEARCH_RACE with every fault fired;
// the picks made, in order.
std::vector<HuntPick> search_drive(HuntSearch& search, std::size_t trials, const OutcomeOf& outcome_of,
                                   std::size_t batch = 1, bool combine = false) {
  std::vector<HuntPick> made;
  while (made.size() < trials) {
    const std::vector<HuntPick> picks = search.next(std::min(batch, trials - made.size()));
    if (picks.empty()) break;
    for (const HuntPick& pick : picks) {
      search.record(pick, outcome_of(search.arms()[pick.arm].arm, pick.index), SEARCH_RACE, true);
      made.push_back(pick);
    }
    if (combine) search.combine();
  }
  return made;
}

std::map<std::size_t, std::size_t> search_picks_per_arm(const std::vector<HuntPick>& picks) {
  std::map<std::size_t, std::size_t> count;
  for (const HuntPick& pick : picks) ++count[pick.arm];
  return count;
}

// The plain product and three delays, one of which (arm 1) breaks exactly-once every time.
std::vector<HuntArm> search_arms() {
  return {HuntArm{}, search_delay("listener:rename:delay=1..50"), search_delay("send:write:delay=1..50"),
          search_delay("hook-check:rename:delay=1..50")};
}

Outcome search_arm_one_duplicates(const HuntArm& arm, std::uint64_t) {
  return arm.label() == "listener:rename:delay=1..50" ? Outcome::duplicated : Outcome::stream;
}

HuntSearchSettings search_settings(unsigned found_after = 1000) {
  HuntSearchSettings settings;
  settings.initial_trials = 3;
  settings.plain_trials = 5;
  settings.found_after = found_after;
  return settings;
}

TEST(HuntSearchPicks, EveryArmItsFirstTrialsBeforeAnySecondChoice) {
  HuntSearch search(search_arms(), search_settings());
  const std::vector<HuntPick> picks = search.next(40);
  ASSERT_EQ(picks.size(), 40u);
  const std::size_t first = 5 + 3 * 3;
  const std::vector<HuntPick> firsts(picks.begin(), picks.begin() + first);
  EXPECT_EQ(search_picks_per_arm(firsts), (std::map<std::size_t, std::size_t>{{0, 5}, {1, 3}, {2, 3}, {3, 3}}));
  // Each arm's trials are numbered from 0 on, whether first or later.
  std::map<std::size_t, std::uint64_t> next_index;
  for (const HuntPick& pick : picks) EXPECT_EQ(pick.index, next_index[pick.arm]++) << pick.arm;
  // Nothing recorded yet: the search has seen no trial.
  EXPECT_EQ(search.trials(), 0u);
  EXPECT_EQ(search.arms_tried(), 0u);
}

// Under exactly-once a kill only maps a guarantee: its first trials come after the delays',
// and the message it loses earns it no more trials than a quiet delay gets. Under another
// guarantee a kill can break it, and takes its turn with the others.
TEST(HuntSearchPicks, KillsUnderExactlyOnceComeLastAndEarnNothingByWhatTheyDo) {
  const auto arms = [] {
    return std::vector<HuntArm>{HuntArm{}, search_arm(HuntArm::Kind::kill, "listener:rename:kill@1"),
                                search_delay("send:write:delay=1..50"), search_delay("hook-check:rename:delay=1..50")};
  };
  const auto kill_loses = [](const HuntArm& arm, std::uint64_t) {
    return arm.kind == HuntArm::Kind::kill ? Outcome::lost : Outcome::stream;
  };
  HuntSearch exactly(arms(), search_settings());
  const std::vector<HuntPick> firsts = exactly.next(5 + 3 * 3);
  EXPECT_EQ(std::count_if(firsts.begin(), firsts.end() - 3, [](const HuntPick& pick) { return pick.arm == 1; }), 0);
  EXPECT_EQ(search_picks_per_arm(firsts)[1], 3u);

  HuntSearch fresh(arms(), search_settings());
  const std::map<std::size_t, std::size_t> count = search_picks_per_arm(search_drive(fresh, 120, kill_loses));
  EXPECT_LE(count.at(1), count.at(2) + 1);
  EXPECT_EQ(fresh.arms()[1].stats.changed, fresh.arms()[1].stats.trials);  // still shown as changed

  HuntSearchSettings at_least = search_settings();
  at_least.expect = Guarantee::at_least_once;
  HuntSearch other(arms(), at_least);
  const std::vector<HuntPick> round = other.next(4);
  EXPECT_EQ(search_picks_per_arm(round)[1], 1u);
}

TEST(HuntSearchPicks, FirstTrialsOfThePlainArmAtLeastTheInitialOnes) {
  HuntSearchSettings settings = search_settings();
  settings.plain_trials = 1;
  HuntSearch search(search_arms(), settings);
  const std::vector<HuntPick> picks = search.next(12);
  EXPECT_EQ(search_picks_per_arm(picks), (std::map<std::size_t, std::size_t>{{0, 3}, {1, 3}, {2, 3}, {3, 3}}));
}

TEST(HuntSearchPicks, AViolatingArmDrawsMoreOfTheLaterTrialsThanAQuietOne) {
  HuntSearch search(search_arms(), search_settings());
  const std::vector<HuntPick> picks = search_drive(search, 80, search_arm_one_duplicates);
  ASSERT_EQ(picks.size(), 80u);
  const std::vector<HuntPick> later(picks.begin() + 14, picks.end());
  std::map<std::size_t, std::size_t> count = search_picks_per_arm(later);
  EXPECT_GT(count[1], 3 * std::max({count[0], count[2], count[3]}));
  EXPECT_EQ(search.trials(), 80u);
  EXPECT_EQ(search.arms_tried(), 4u);
  EXPECT_EQ(search.arms()[1].stats.violations, search.arms()[1].stats.trials);
}

TEST(HuntSearchPicks, AFoundArmGetsNoMoreTrials) {
  HuntSearch search(search_arms(), search_settings(3));
  const std::vector<HuntPick> picks = search_drive(search, 60, search_arm_one_duplicates);
  EXPECT_EQ(picks.size(), 60u);
  EXPECT_EQ(search_picks_per_arm(picks)[1], 3u);
  EXPECT_EQ(search.arms()[1].stats.violations, 3u);
}

TEST(HuntSearchPicks, AnArmFoundDuringItsFirstTrialsGetsNoMoreOfThem) {
  HuntSearchSettings settings = search_settings(2);
  settings.initial_trials = 5;
  HuntSearch search(search_arms(), settings);
  search_drive(search, 60, search_arm_one_duplicates);
  EXPECT_EQ(search.arms()[1].stats.trials, 2u);
}

TEST(HuntSearchPicks, NoPickOnceEveryArmIsFound) {
  HuntSearch search({HuntArm{}, search_delay("listener:rename:delay=1..50")}, search_settings(5));
  const std::vector<HuntPick> picks =
      search_drive(search, 100, [](const HuntArm&, std::uint64_t) { return Outcome::lost; });
  EXPECT_EQ(picks.size(), 5u + 5u);
  EXPECT_TRUE(search.next(4).empty());
}

// Outcomes that vary with the arm and the trial, as a product's would.
Outcome search_varied(const HuntArm& arm, std::uint64_t index) {
  static constexpr Outcome OUTCOMES[] = {Outcome::stream, Outcome::hook, Outcome::stream, Outcome::failed,
                                         Outcome::hook,   Outcome::stream, Outcome::lost};
  return OUTCOMES[hunt_draw(1, arm.label(), index, 99) % std::size(OUTCOMES)];
}

TEST(HuntSearchPicks, TheSameOutcomesTheSamePicks) {
  const auto run = [](const OutcomeOf& outcome_of) {
    std::vector<HuntArm> arms = search_arms();
    arms.push_back(search_delay("send:rename:delay=1..50", {"inbox"}));
    arms.push_back(search_delay("listener:openat:delay=1..50", {"inbox"}));
    HuntSearch search(std::move(arms), search_settings(1000));
    std::vector<HuntPick> picks = search_drive(search, 200, outcome_of, 4, true);
    std::vector<std::string> labels;
    for (const HuntArmState& state : search.arms()) labels.push_back(state.arm.label());
    return std::make_pair(picks, labels);
  };
  const auto first = run(search_varied);
  const auto again = run(search_varied);
  EXPECT_EQ(first.first, again.first);
  EXPECT_EQ(first.second, again.second);
  // Other outcomes, other picks: the search follows what it records.
  const auto other = run([](const HuntArm& arm, std::uint64_t index) {
    return search_varied(arm, index + 1);
  });
  EXPECT_NE(first.first, other.first);
}

TEST(HuntSearchRaces, ThreeInFourWhereTheArmsFaultsFired) {
  const RacePlans plans{{DelayPlan::Kind::grid, 0, 100, 10}, {DelayPlan::Kind::grid, 10, 100, 90}};
  const RaceDraw reached{7, 10};
  const RaceDraw fired{13, 100};
  HuntSearch search({HuntArm{}, search_arm(HuntArm::Kind::delay, "listener:rename:delay=1..50", {}, {reached}),
                     search_delay("send:write:delay=1..50")},
                    search_settings());
  // An arm that was reached nowhere, and the plain arm: the plans' own draws.
  for (std::uint64_t index = 0; index < 50; ++index) {
    EXPECT_EQ(search.race_of({2, index}, plans, 3), hunt_race(plans, 3, "send:write:delay=1..50", index));
    EXPECT_EQ(search.race_of({0, index}, plans, 3), hunt_race(plans, 3, "no fault", index));
  }
  // The races the profile reached it in, and those its faults fired in; a trial in which they
  // did not all fire adds none, nor a plain one.
  search.record({1, 0}, Outcome::stream, fired, true);
  search.record({1, 1}, Outcome::stream, {17, 100}, false);
  search.record({0, 0}, Outcome::stream, {19, 100}, true);
  std::map<RaceDraw, std::size_t> seen;
  for (std::uint64_t index = 0; index < 400; ++index) {
    const RaceDraw race = search.race_of({1, index}, plans, 3);
    EXPECT_EQ(race, search.race_of({1, index}, plans, 3));
    ++seen[race];
  }
  const std::size_t focused = seen[reached] + seen[fired];
  EXPECT_GT(focused, 250u);
  EXPECT_LT(focused, 350u);
  EXPECT_GT(seen[reached], 100u);
  EXPECT_GT(seen[fired], 100u);
  EXPECT_EQ(seen.count({17, 100}), 0u);
  EXPECT_EQ(seen.count({19, 100}), 0u);
  EXPECT_EQ(search.arms()[0].fired_at, std::vector<RaceDraw>{});
  EXPECT_EQ(search.arms()[1].fired_at, (std::vector<RaceDraw>{reached, fired}));
}

TEST(HuntSearchJudging, ChangedIsAnOutcomeThePlainArmDidNotGiveInThatRace) {
  HuntSearch search({HuntArm{}, search_delay("listener:rename:delay=1..50")}, search_settings());
  search.record({0, 0}, Outcome::stream, {10, 10}, false);
  search.record({0, 1}, Outcome::hook, {30, 10}, false);
  search.record({0, 2}, Outcome::failed, {50, 10}, false);  // a failure shows nothing of the race
  search.record({1, 0}, Outcome::hook, {10, 10}, true);     // changed
  search.record({1, 1}, Outcome::stream, {10, 10}, true);
  search.record({1, 2}, Outcome::hook, {20, 10}, true);     // between a stream and a hook: both given
  search.record({1, 3}, Outcome::duplicated, {10, 10}, true);  // a violation, changed too
  search.record({1, 4}, Outcome::failed, {10, 10}, true);      // a failure, changed too
  search.record({1, 5}, Outcome::hook, {50, 10}, true);        // beyond the last race, a hook
  const ArmStats& stats = search.arms()[1].stats;
  EXPECT_EQ(stats.trials, 6u);
  EXPECT_EQ(stats.violations, 1u);
  EXPECT_EQ(stats.changed, 3u);
  EXPECT_EQ(stats.count(Outcome::hook), 3u);
  EXPECT_EQ(search.arms()[0].stats.changed, 1u);  // its own failure
  EXPECT_EQ(search.arms()[0].stats.violations, 0u);
  // Judged anew as the plain arm's outcomes grow.
  search.record({0, 3}, Outcome::hook, {10, 10}, false);
  EXPECT_EQ(search.arms()[1].stats.changed, 2u);
  EXPECT_EQ(search.trials(), 10u);
}

struct PlainCase {
  Outcome outcome;
  RaceDraw race;
  bool given;
};

void search_expect_plain(const HuntSearch& search, const std::vector<PlainCase>& cases) {
  for (const PlainCase& c : cases) {
    EXPECT_EQ(search.plain_gives(c.outcome, c.race), c.given)
        << outcome_name(c.outcome) << " at " << c.race.hook_delay_ms << "/" << c.race.pulse_interval_ms;
  }
}

TEST(HuntSearchJudging, PlainGivesAtTheRaceElseAtTheNearestHookDelays) {
  HuntSearch search({HuntArm{}}, search_settings());
  search.record({0, 0}, Outcome::stream, {10, 10}, false);
  search.record({0, 1}, Outcome::hook, {30, 10}, false);
  search.record({0, 2}, Outcome::duplicated, {60, 10}, false);
  search.record({0, 3}, Outcome::lost, {40, 100}, false);
  search_expect_plain(search, {
                                  {Outcome::stream, {10, 10}, true},
                                  {Outcome::hook, {10, 10}, false},
                                  {Outcome::stream, {20, 10}, true},
                                  {Outcome::hook, {20, 10}, true},
                                  {Outcome::duplicated, {20, 10}, false},
                                  {Outcome::hook, {5, 10}, false},
                                  {Outcome::stream, {5, 10}, true},
                                  {Outcome::duplicated, {90, 10}, true},
                                  {Outcome::stream, {90, 10}, false},
                                  // A pulse never tried with: anything it gave anywhere.
                                  {Outcome::lost, {20, 50}, true},
                                  {Outcome::hook, {20, 50}, true},
                                  {Outcome::failed, {20, 50}, false},
                              });
}

TEST(HuntSearchJudging, PlainGivesAtTheNearestHookDelaysOfItsOwnPulseAmongOthers) {
  // Races of two pulses tried side by side, as a hunt draws them.
  HuntSearch search({HuntArm{}}, search_settings());
  search.record({0, 0}, Outcome::hook, {10, 10}, false);
  search.record({0, 1}, Outcome::stream, {10, 100}, false);
  search.record({0, 2}, Outcome::stream, {20, 10}, false);
  search.record({0, 3}, Outcome::stream, {30, 100}, false);
  search.record({0, 4}, Outcome::lost, {40, 100}, false);
  search_expect_plain(search, {
                                  // Below 15/10 the hook at 10/10, above it the stream at 20/10.
                                  {Outcome::hook, {15, 10}, true},
                                  {Outcome::stream, {15, 10}, true},
                                  // Below 15/100 the stream at 10/100, above it the stream at 30/100.
                                  {Outcome::stream, {15, 100}, true},
                                  {Outcome::lost, {15, 100}, false},
                                  {Outcome::hook, {15, 100}, false},
                                  // Beyond the last of its pulse, 20/10: its stream alone.
                                  {Outcome::stream, {50, 10}, true},
                                  {Outcome::hook, {50, 10}, false},
                                  {Outcome::lost, {50, 10}, false},
                              });
}

// Who delivers moves under a shifter (the hook check delivers where the plain product's
// listener did); the rest deliver as the plain product does, or break it.
Outcome search_shifts(const HuntArm& arm, std::uint64_t) {
  const std::string label = arm.label();
  if (label.starts_with("send:unlink")) return Outcome::duplicated;
  if (label.starts_with("listener:rename") || label.starts_with("listener:openat") ||
      label.starts_with("hook-check:rename")) {
    return Outcome::hook;
  }
  return Outcome::stream;
}

std::vector<HuntArm> search_combinable() {
  HuntArm shifter = search_delay("listener:rename:delay=1..50@2", {"inbox"});
  shifter.files = {"inbox/m.msg"};
  HuntArm same_file = search_delay("send:rename:delay=1..50", {"inbox"});
  same_file.files = {"inbox/m.msg"};
  return {
      HuntArm{},
      shifter,                                                         // 1: a shifter
      search_delay("listener:openat:delay=1..50", {"inbox"}),          // 2: a shifter of the same role
      same_file,                                                       // 3: quiet, on the shifters' folder
      search_delay("hook-check:rename:delay=1..50", {"claimed"}),      // 4: a shifter elsewhere
      search_delay("send:write:delay=1..50", {"tmp"}),                 // 5: quiet, elsewhere
      search_delay("send:unlink:delay=1..50", {"inbox"}),              // 6: violates
      search_arm(HuntArm::Kind::kill, "send:close:kill@1", {"inbox"}),  // 7: no delay
  };
}

std::set<std::string> search_combined_labels(const HuntSearch& search) {
  std::set<std::string> labels;
  for (const HuntArmState& state : search.arms()) {
    if (state.arm.kind == HuntArm::Kind::combined) labels.insert(state.arm.label());
  }
  return labels;
}

TEST(HuntSearchCombine, AShifterWithADelayOfAnotherRoleOnItsFoldersOrAnotherShifter) {
  HuntSearch search(search_combinable(), search_settings());
  // Until every arm has had its first trials, nothing is combined.
  search_drive(search, 20, search_shifts);
  search.combine();
  EXPECT_TRUE(search_combined_labels(search).empty());
  search_drive(search, 6, search_shifts);  // 5 plain, 7 x 3 others
  ASSERT_TRUE(std::all_of(search.arms().begin(), search.arms().end(),
                          [](const HuntArmState& state) { return state.stats.trials >= 3; }));
  search.combine();
  const std::set<std::string> expected{
      "listener:rename:delay=1..50@2 + send:rename:delay=1..50",
      "listener:rename:delay=1..50@2 + hook-check:rename:delay=1..50",
      "listener:openat:delay=1..50 + send:rename:delay=1..50",
      "listener:openat:delay=1..50 + hook-check:rename:delay=1..50",
  };
  EXPECT_EQ(search_combined_labels(search), expected);
  // Once.
  search.combine();
  EXPECT_EQ(search.arms().size(), search_combinable().size() + expected.size());
  // The new arms get their first trials next, before any other second choice.
  const std::vector<HuntPick> picks = search.next(expected.size() * 3);
  for (const HuntPick& pick : picks) EXPECT_GE(pick.arm, search_combinable().size());
}

TEST(HuntSearchCombine, AtMostAsManyAsAllowedThoseOnOneFileFirst) {
  HuntSearchSettings settings = search_settings();
  settings.combine_at_most = 1;
  settings.one_call_at_most = 0;
  HuntSearch search(search_combinable(), settings);
  search_drive(search, 26, search_shifts, 1, true);
  EXPECT_EQ(search_combined_labels(search),
            std::set<std::string>{"listener:rename:delay=1..50@2 + send:rename:delay=1..50"});
  search_drive(search, 30, search_shifts, 1, true);
  EXPECT_EQ(search_combined_labels(search).size(), 1u);
}

// Delays of two roles on one call pair whether or not either shifts, the call that pairs
// fewest ways first; shifters pair as before, those on one call among them too.
TEST(HuntSearchCombine, TwoRolesOnOneCallPairTheFewestWaysFirst) {
  struct Row {
    const char* fault;
    std::vector<std::string> folders;
    double moved;
  };
  const Row rows[] = {
      {"listener:openat:delay=1..50@4", {"inbox"}, 0},             // 0
      {"hook-check:openat:delay=1..50@1", {"inbox"}, 0},           // 1
      {"listener:openat:delay-exit=1..50@5", {"inbox"}, 0},        // 2
      {"listener:rename:delay=1..50", {"inbox", "claimed"}, 0},    // 3
      {"hook-check:rename:delay=1..50@1", {"inbox"}, 0},           // 4
      {"hook-check:access:delay-exit=1..50@1", {"claimed"}, 0.5},  // 5: a shifter
      {"send:write:delay=1..50", {"tmp"}, 0},                      // 6: nothing in common
      {"send:rename:delay=1..50@1", {"tmp"}, 0},                   // 7: renames elsewhere
  };
  std::vector<HuntArm> delays;
  std::vector<double> moved;
  for (const Row& row : rows) {
    delays.push_back(search_delay(row.fault, row.folders));
    moved.push_back(row.moved);
  }
  using Pairs = std::vector<std::pair<std::size_t, std::size_t>>;
  const DelayPairs pairs = delay_pairs(delays, moved, 0.3);
  // The two renames before the openats, which pair two ways.
  EXPECT_EQ(pairs.one_call, (Pairs{{3, 4}, {0, 1}, {1, 2}}));
  EXPECT_EQ(pairs.shifters, (Pairs{{3, 5}}));
  // None on one call without a folder in common, none of one role.
  delays[4].folders = {"claimed"};
  EXPECT_EQ(delay_pairs(delays, moved, 0.3).one_call, (Pairs{{3, 4}, {0, 1}, {1, 2}}));
  delays[4].folders = {"outbox"};
  EXPECT_EQ(delay_pairs(delays, moved, 0.3).one_call, (Pairs{{0, 1}, {1, 2}}));
}

// Quiet delays of two roles on one call are combined, each budget apart: those of shifters
// as many as before.
TEST(HuntSearchCombine, QuietDelaysOnOneCallBesideTheShifters) {
  std::vector<HuntArm> arms = search_combinable();
  arms.push_back(search_delay("hook-check:write:delay=1..50", {"tmp"}));  // 8: quiet, on the send's call
  const std::set<std::string> shifters{
      "listener:rename:delay=1..50@2 + send:rename:delay=1..50",
      "listener:rename:delay=1..50@2 + hook-check:rename:delay=1..50",
      "listener:openat:delay=1..50 + send:rename:delay=1..50",
      "listener:openat:delay=1..50 + hook-check:rename:delay=1..50",
  };
  for (const std::size_t one_call : {0, 2}) {
    HuntSearchSettings settings = search_settings();
    settings.one_call_at_most = one_call;
    HuntSearch search(arms, settings);
    // The kill's first trials come after the pairs', under exactly-once.
    search_drive(search, 5 + 7 * 3, search_shifts, 1, true);
    std::set<std::string> expected = shifters;
    // The renames of the listener and the send, on one call and one file, are shifters'
    // already; then the writes, which alone change nothing.
    if (one_call > 0) expected.insert("send:write:delay=1..50 + hook-check:write:delay=1..50");
    EXPECT_EQ(search_combined_labels(search), expected) << one_call;
    // Their first trials next: a pair on one call (the first two) three times as many.
    std::map<std::string, std::size_t> first;
    for (const HuntPick& pick : search.next(100)) {
      if (pick.arm >= arms.size()) ++first[search.arms()[pick.arm].arm.label()];
    }
    for (const auto& [label, trials] : first) {
      const bool on_one_call = one_call > 0 && (label == "send:write:delay=1..50 + hook-check:write:delay=1..50" ||
                                                label == "listener:rename:delay=1..50@2 + send:rename:delay=1..50");
      EXPECT_EQ(trials, on_one_call ? 9u : 3u) << label;
    }
    EXPECT_EQ(first.size(), expected.size());
  }
}

// The trials of arm `arm` picked one at a time until the search picks another, each handed to
// `each` with its count so far; how many.
unsigned search_trials_of(HuntSearch& search, std::size_t arm,
                          const std::function<void(const HuntPick&, unsigned)>& each) {
  unsigned picked = 0;
  for (bool more = true; more;) {
    more = false;
    for (const HuntPick& pick : search.next(1)) {
      if (pick.arm != arm) break;
      more = true;
      each(pick, picked++);
    }
  }
  return picked;
}

// A pair goes where both its arms fired, else where either did: a hook check's claim and a
// listener's are reached in different races, never in one drawn at random alone.
TEST(HuntSearchCombine, APairGoesWhereBothItsArmsFiredElseWhereEitherDid) {
  const RaceDraw hook_wins{0, 100};
  const RaceDraw listener_wins{100, 10};
  const RaceDraw third{50, 10};
  struct Case {
    std::vector<RaceDraw> a, b, expected;
  };
  for (const Case& c : std::vector<Case>{
           {{hook_wins, third}, {third, listener_wins}, {third}},
           {{hook_wins}, {listener_wins, third}, {hook_wins, listener_wins, third}},
           {{hook_wins, third}, {third}, {third}},
           {{}, {listener_wins}, {listener_wins}},
           {{}, {}, {}},
       }) {
    EXPECT_EQ(pair_races(c.a, c.b), c.expected);
  }
  // Where the arms' own trials fired, not only where the profile reached them.
  HuntSearch search({HuntArm{}, search_delay("hook-check:rename:delay=1..50", {"inbox"}),
                     search_delay("listener:rename:delay=1..50", {"inbox"})},
                    search_settings());
  for (int round = 0; round < 3 * 3 + 5; ++round) {
    for (const HuntPick& pick : search.next(1)) {
      const bool hook = search.arms()[pick.arm].arm.label().starts_with("hook-check");
      search.record(pick, Outcome::stream, hook ? hook_wins : listener_wins, pick.arm != 0);
    }
  }
  search.combine();
  ASSERT_EQ(search.arms().size(), 4u);
  const HuntArmState& pair = search.arms()[3];
  EXPECT_EQ(pair.arm.reached, (std::vector<RaceDraw>{hook_wins, listener_wins}));
  EXPECT_TRUE(pair.fired_at.empty());
  // A pair on one call: its first trials count those in which both its delays fired, up to
  // twice as many trials in all; once both fired in a race, its trials go there.
  const RacePlans plans{{DelayPlan::Kind::grid, 0, 100, 10}, {DelayPlan::Kind::grid, 10, 100, 90}};
  std::map<std::string, unsigned> races;
  const unsigned picked = search_trials_of(search, 3, [&](const HuntPick& pick, unsigned) {
    const RaceDraw race = search.race_of(pick, plans, 1);
    ++races[race == hook_wins ? "hook" : race == listener_wins ? "listener" : "plans"];
    search.record(pick, Outcome::stream, race, false);
  });
  EXPECT_EQ(picked, 2 * 3 * 3u);
  EXPECT_GT(races["hook"], 3u);
  EXPECT_GT(races["listener"], 3u);
  HuntSearch again({HuntArm{}, search_delay("hook-check:rename:delay=1..50", {"inbox"}),
                    search_delay("listener:rename:delay=1..50", {"inbox"})},
                   search_settings());
  const RaceDraw between{40, 100};
  // Neither fired alone where the plans drew.
  for (const HuntPick& pick : again.next(5 + 3 + 3)) again.record(pick, Outcome::stream, SEARCH_RACE, false);
  again.combine();
  std::map<bool, unsigned> there;
  EXPECT_EQ(search_trials_of(again, 3,
                             [&](const HuntPick& pick, unsigned n) {
                               if (n > 0) ++there[again.race_of(pick, plans, 1) == between];
                               again.record(pick, Outcome::stream, between, true);
                             }),
            3 * 3u);
  EXPECT_EQ(again.arms()[3].fired_at, std::vector<RaceDraw>{between});
  EXPECT_GT(there[true], there[false]);
}

TEST(HuntSearchViolation, KillsUnderExactlyOnceGoToTheGuaranteeMap) {
  struct Case {
    HuntArm::Kind kind;
    Outcome outcome;
    Guarantee expect;
    bool violation;
  };
  using K = HuntArm::Kind;
  using O = Outcome;
  using G = Guarantee;
  const Case cases[] = {
      {K::kill, O::duplicated, G::exactly_once, false}, {K::kill, O::lost, G::exactly_once, false},
      {K::kill, O::duplicated, G::at_most_once, true},  {K::kill, O::lost, G::at_most_once, false},
      {K::kill, O::lost, G::at_least_once, true},       {K::kill, O::duplicated, G::at_least_once, false},
      {K::kill, O::stream, G::at_most_once, false},     {K::kill, O::failed, G::at_least_once, false},
      {K::delay, O::duplicated, G::exactly_once, true}, {K::delay, O::lost, G::exactly_once, true},
      {K::delay, O::lost, G::at_most_once, false},      {K::delay, O::duplicated, G::at_least_once, false},
      {K::delay, O::hook, G::exactly_once, false},      {K::delay, O::failed, G::exactly_once, false},
      {K::plain, O::lost, G::exactly_once, true},       {K::error, O::duplicated, G::exactly_once, true},
      {K::combined, O::lost, G::at_least_once, true},   {K::combined, O::stream, G::exactly_once, false},
  };
  for (const Case& c : cases) {
    HuntArm arm;
    arm.kind = c.kind;
    EXPECT_EQ(hunt_violation(arm, c.outcome, c.expect), c.violation)
        << arm_kind_name(c.kind) << " " << outcome_name(c.outcome) << " " << guarantee_name(c.expect);
  }
}

}  // namespace
}  // namespace skorrel::explore
