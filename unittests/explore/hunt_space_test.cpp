// The arms a hunt makes of a profile, the pairs of them strace can inject at once, and the
// draws that make each trial of an arm.

#include "explore/hunt_space.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "explore/fault.h"

namespace skorrel::explore {
namespace {

using Labels = std::set<std::string>;
using Names = std::vector<std::string>;
using Races = std::vector<RaceDraw>;

// Builds one candidate by hand: role, call and occurrence say where a fault would strike, and the
// evidence says when and on which paths the step was seen. An occurrence of nullopt leaves the
// place unnumbered, which the test of a place by its file relies on. Evidence of a role's own
// print is not a parameter; a test that needs it sets the field afterwards.
HuntCandidate space_candidate(FaultRole role, const std::string& call, std::optional<unsigned> occurrence,
                              MessagePhase phase, bool stable, std::vector<std::string> paths = {},
                              std::vector<std::size_t> trial_indexes = {}) {
  HuntCandidate candidate;
  candidate.point.role = role;
  candidate.point.call = call;
  candidate.point.occurrence = occurrence;
  candidate.evidence.phase = phase;
  candidate.evidence.stable = stable;
  // Fixed at 3 however many trial indexes are given, so a test that depends on which trials made
  // the step has to pass the indexes themselves.
  candidate.evidence.trials = 3;
  candidate.evidence.paths = std::move(paths);
  candidate.evidence.trial_indexes = std::move(trial_indexes);
  return candidate;
}

// Finds an arm by its full label, so a test names an arm without knowing its position. The pointer
// goes into the caller's vector and holds only while that vector lives and is not resized; a label
// no arm has gives nullptr, which callers assert on before they read the arm.
const HuntArm* space_arm_labelled(const std::vector<HuntArm>& arms, const std::string& label) {
  const auto found = std::find_if(arms.begin(), arms.end(), [&](const HuntArm& arm) { return arm.label() == label; });
  return found == arms.end() ? nullptr : &*found;
}

// Keeps the order of the arms, and duplicates too, so one helper serves the tests that compare
// order, those that compare sets and the one that counts repeats.
std::vector<std::string> space_labels(const std::vector<HuntArm>& arms) {
  std::vector<std::string> labels;
  for (const HuntArm& arm : arms) labels.push_back(arm.label());
  return labels;
}

// A listener that claims a stable step and a send whose writes come at varying occurrences, in
// flight; a start-up step before the send; a listener that goes on unlinking after the delivery.
HuntProfile space_profile() {
  HuntProfile profile;
  profile.trials = 3;
  profile.candidates = {
      space_candidate(FaultRole::listener, "openat", 1, MessagePhase::before_send, true, {"info.json"}, {0, 1, 2}),
      space_candidate(FaultRole::listener, "rename", 2, MessagePhase::in_flight, true,
                      {"inbox", "inbox/m.msg", "claimed/m.msg.c1"}, {0, 2, 7}),
      space_candidate(FaultRole::send, "write", 5, MessagePhase::in_flight, false, {"tmp/m.t"}, {1}),
      // Another occurrence of the same unstable call: the same faults once its occurrence is dropped.
      space_candidate(FaultRole::send, "write", 7, MessagePhase::in_flight, false, {"tmp/m.t"}, {2}),
      space_candidate(FaultRole::listener, "unlink", 9, MessagePhase::after_delivery, false, {"claimed/x"}),
      space_candidate(FaultRole::listener, "unlink", 1, MessagePhase::after_delivery, true, {"claimed/x"}),
      space_candidate(FaultRole::listener, "unlink", 2, MessagePhase::after_delivery, true, {"claimed/x"}),
      space_candidate(FaultRole::listener, "unlink", 3, MessagePhase::after_delivery, true, {"claimed/x"}),
      space_candidate(FaultRole::hook_check, "unlink", 1, MessagePhase::after_delivery, true, {"claimed/y"}),
  };
  return profile;
}

// Limits that match space_profile: the 50 ms ceiling is what makes the labels read 1..50, and
// without an error name no error arms are made.
HuntSpaceLimits space_limits(std::optional<std::string> error_name = std::nullopt) {
  HuntSpaceLimits limits;
  limits.max_delay_ms = 50;
  limits.error_name = std::move(error_name);
  // Counted for each call of each role separately. Of the listener's four unlinks in space_profile
  // the first two are kept, @9 and @1, while the hook check's single unlink has a count of its
  // own.
  limits.kills_after_delivery = 2;
  // Indexed by trial number, so trial index 1 in a candidate's evidence means the race {20, 10}.
  // Trials 0 and 2 are equal on purpose, to show that a race reached twice is listed once.
  limits.profile_races = {{10, 10}, {20, 10}, {10, 10}};
  return limits;
}

TEST(HuntArms, EveryPlaceItsDelaysAndItsKillsAndNoBeforeSendPlace) {
  const std::vector<HuntArm> arms = hunt_arms(space_profile(), space_limits());
  // Must stop the test here, since front() and begin() + 1 below need at least one arm.
  ASSERT_FALSE(arms.empty());
  EXPECT_EQ(arms.front().kind, HuntArm::Kind::plain);
  EXPECT_TRUE(arms.front().faults.empty());
  EXPECT_EQ(arms.front().label(), "no fault");
  const std::vector<std::string> labels = space_labels(arms);
  // The plain arm is skipped because it was checked above. The comparison is by set, so this test
  // says nothing of order or repeats; the tests that follow do. The openat before the send is
  // missing from the expected labels, which is how its exclusion is checked.
  EXPECT_EQ(Labels(labels.begin() + 1, labels.end()), (Labels{
                        // In flight and stable: both delays and a kill, at the occurrence.
                        "listener:rename:delay=1..50@2", "listener:rename:delay-exit=1..50@2",
                        "listener:rename:kill@2",
                        // Unstable: the delays on every such call, one arm for both occurrences;
                        // a kill at each occurrence the profile placed a step at.
                        "send:write:delay=1..50", "send:write:delay-exit=1..50", "send:write:kill@5",
                        "send:write:kill@7",
                        // After the delivery: the first two steps of the listener's unlink as the
                        // profile ordered them (the unstable one first), the hook check's own first.
                        "listener:unlink:delay=1..50@9", "listener:unlink:delay-exit=1..50@9",
                        "listener:unlink:kill@9", "listener:unlink:delay=1..50@1",
                        "listener:unlink:delay-exit=1..50@1", "listener:unlink:kill@1",
                        "hook-check:unlink:delay=1..50@1", "hook-check:unlink:delay-exit=1..50@1",
                        "hook-check:unlink:kill@1"}));
  for (const HuntArm& arm : arms) {
    // The plain arm carries no fault, so it has no action to compare with its kind.
    if (arm.faults.empty()) continue;
    ASSERT_EQ(arm.faults.size(), 1u) << arm.label();
    const FaultAction::Kind action = arm.faults.front().action.kind;
    // Two kinds are enough here because the limits name no error. Delays on entry and on exit both
    // fall under the arm kind delay, though their fault actions differ.
    const HuntArm::Kind expected = action == FaultAction::Kind::kill ? HuntArm::Kind::kill : HuntArm::Kind::delay;
    EXPECT_EQ(arm.kind, expected) << arm.label();
    EXPECT_EQ(arm.faults.front().text, arm.label());
  }
}

// Every call of a role is killed at its first crash point before any is killed at its next:
// a polling listener's repeated steps do not take a small budget's first trials. The delays
// keep the profile's order.
TEST(HuntArms, KillsSpreadOverTheKindsOfStepBeforeTheirNextOccurrences) {
  // Unlike the set comparison above, the vectors collected here keep the arms' order, which
  // decides what a small budget gets to try.
  const std::vector<HuntArm> arms = hunt_arms(space_profile(), space_limits());
  std::vector<std::string> kills;
  std::vector<std::string> delays;
  for (const HuntArm& arm : arms) {
    if (arm.kind == HuntArm::Kind::kill) kills.push_back(arm.label());
    // An arm of kind delay may hold an entry or an exit delay. Keeping the entry delays alone
    // gives one label for each delayed place, so the list shows the order of the places.
    if (arm.kind == HuntArm::Kind::delay && arm.faults.front().action.kind == FaultAction::Kind::delay) {
      delays.push_back(arm.label());
    }
  }
  // The kills go in rounds: the first round takes one kill for each role and call, rename@2,
  // write@5, unlink@9 and the hook check's unlink@1. The second takes what is left, write@7 and
  // unlink@1. Inside a round the profile's order holds, so the unlink seen at occurrence 9 comes
  // before the one at 1.
  EXPECT_EQ(kills, (Names{"listener:rename:kill@2", "send:write:kill@5", "listener:unlink:kill@9",
                          "hook-check:unlink:kill@1", "send:write:kill@7", "listener:unlink:kill@1"}));
  // Both delays of the listener's unlink stand together here, where the kills of the same two
  // places are a round apart.
  EXPECT_EQ(delays, (Names{"listener:rename:delay=1..50@2", "send:write:delay=1..50", "listener:unlink:delay=1..50@9",
                           "listener:unlink:delay=1..50@1", "hook-check:unlink:delay=1..50@1"}));
}

TEST(HuntArms, ErrorsOnlyWhenAskedAtThePlacesInFlight) {
  const std::vector<HuntArm> plain = hunt_arms(space_profile(), space_limits());
  EXPECT_TRUE(std::none_of(plain.begin(), plain.end(), [](const HuntArm& arm) { return arm.kind == HuntArm::Kind::error; }));

  const std::vector<HuntArm> arms = hunt_arms(space_profile(), space_limits("EIO"));
  std::vector<std::string> errors;
  for (const HuntArm& arm : arms) {
    if (arm.kind == HuntArm::Kind::error) errors.push_back(arm.label());
  }
  // The unstable write has two candidates, at 5 and 7, but gives one error arm without an
  // occurrence, as it does for delays. The unlinks after the delivery give none.
  EXPECT_EQ(Labels(errors.begin(), errors.end()), (Labels{"listener:rename:error=EIO@2", "send:write:error=EIO"}));
  // The rest as without errors.
  EXPECT_EQ(arms.size(), plain.size() + errors.size());
}

TEST(HuntArms, NoTwoArmsInjectTheSameFault) {
  // Starts from a profile that already holds two unstable writes which come to the same delays,
  // then doubles every candidate, so repeats arise in both ways.
  HuntProfile profile = space_profile();
  // The same places again, as a profile of steps that one fault strikes alike may give them.
  const std::vector<HuntCandidate> again = profile.candidates;
  // Inserted from a copy, because insert may not be given a range of the very vector it grows.
  profile.candidates.insert(profile.candidates.end(), again.begin(), again.end());
  const std::vector<std::string> labels = space_labels(hunt_arms(profile, space_limits("EIO")));
  // The set drops repeated labels, so the sizes agree only when no label occurs twice.
  EXPECT_EQ(std::set<std::string>(labels.begin(), labels.end()).size(), labels.size());
}

TEST(HuntArms, AfterTheDeliveryTheFirstStableStepsOfEachCallOfARole) {
  HuntProfile profile;
  // The two calls alternate in the profile, so the limit must be counted for each call: a limit
  // counted over the role would use up its places on both calls together.
  for (unsigned occurrence = 1; occurrence <= 4; ++occurrence) {
    profile.candidates.push_back(
        space_candidate(FaultRole::listener, "openat", occurrence, MessagePhase::after_delivery, true, {"inbox"}));
    profile.candidates.push_back(
        space_candidate(FaultRole::listener, "close", occurrence, MessagePhase::after_delivery, true, {"inbox"}));
  }
  struct Case {
    std::size_t kills_after_delivery;
    std::size_t arms;  // the plain one with the rest
  };
  // Two calls times three arms a place (delay, delay-exit and kill) times the places kept, plus
  // the plain arm. A limit of 3 gives 1 + 2 * 3 * 3 = 19. A limit of 9 runs out of steps at the
  // four occurrences there are and gives 25, and a limit of 0 leaves the plain arm alone.
  for (const Case& c : {Case{0, 1}, Case{1, 1 + 2 * 3}, Case{3, 1 + 2 * 3 * 3}, Case{9, 1 + 2 * 4 * 3}}) {
    HuntSpaceLimits limits = space_limits();
    limits.kills_after_delivery = c.kills_after_delivery;
    const std::vector<HuntArm> arms = hunt_arms(profile, limits);
    EXPECT_EQ(arms.size(), c.arms) << c.kills_after_delivery;
    for (const HuntArm& arm : arms) {
      for (const Fault& fault : arm.faults) {
        ASSERT_TRUE(fault.nth_call.has_value()) << arm.label();
        // The candidates were added by rising occurrence, so the first steps kept are those
        // numbered up to the limit. With a profile in another order this bound would not hold.
        EXPECT_LE(*fault.nth_call, c.kills_after_delivery) << arm.label();
      }
    }
  }
}

TEST(HuntArms, ReachedRacesFoldersAndFilesFromTheEvidence) {
  const std::vector<HuntArm> arms = hunt_arms(space_profile(), space_limits());
  for (const char* label : {"listener:rename:delay=1..50@2", "listener:rename:kill@2"}) {
    const HuntArm* arm = space_arm_labelled(arms, label);
    ASSERT_NE(arm, nullptr) << label;
    EXPECT_EQ(arm->phase, MessagePhase::in_flight);
    // Trials 0 and 2 ran the same race; trial 7 is beyond the races given.
    EXPECT_EQ(arm->reached, (Races{{10, 10}}));
    // "inbox" is a folder of its own, no file.
    EXPECT_EQ(arm->folders, (Names{"inbox", "claimed"}));
    EXPECT_EQ(arm->files, (Names{"inbox/m.msg", "claimed/m.msg.c1"}));
  }
  const HuntArm* send = space_arm_labelled(arms, "send:write:delay=1..50");
  ASSERT_NE(send, nullptr);
  // Two unstable writes share this arm, from trials 1 and 2, but the races are those of the first
  // candidate. Had the second been merged in, trial 2 would add {10, 10}.
  EXPECT_EQ(send->reached, (Races{{20, 10}}));
  EXPECT_EQ(send->folders, Names{"tmp"});
  EXPECT_EQ(send->files, Names{"tmp/m.t"});
  const HuntArm* after = space_arm_labelled(arms, "listener:unlink:kill@1");
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(after->phase, MessagePhase::after_delivery);
  // This candidate was given no trial indexes, so there is no race to list; the arm is still made.
  EXPECT_TRUE(after->reached.empty());
}

// A kill after the delivery goes first to the races in which its step came after its role's
// own print (trial 1's); its delays, and a kill with no such trial, to every race that made it.
TEST(HuntArms, AKillAfterARolesPrintGoesToTheRacesWhereThatRolePrinted) {
  HuntProfile profile;
  HuntCandidate printed =
      space_candidate(FaultRole::listener, "unlink", 1, MessagePhase::after_delivery, true, {"claimed/x"}, {0, 1, 2});
  // Of the three trials that made the unlink, this one alone has the listener's own print before
  // it. It narrows the kill to the race {20, 10} and leaves the delays of the same step with the
  // races of all three trials.
  printed.evidence.own_delivery_trial_indexes = {1};
  // Has no trial of its own print, so its kill falls back on every race in which the step was
  // made, trials 0 and 1.
  profile.candidates = {printed, space_candidate(FaultRole::hook_check, "unlink", 1, MessagePhase::after_delivery,
                                                 true, {"claimed/y"}, {0, 1})};
  const std::vector<HuntArm> arms = hunt_arms(profile, space_limits());
  struct Case {
    const char* label;
    Races reached;
  };
  for (const Case& c : {Case{"listener:unlink:kill@1", {{20, 10}}},
                        Case{"listener:unlink:delay=1..50@1", {{10, 10}, {20, 10}}},
                        Case{"hook-check:unlink:kill@1", {{10, 10}, {20, 10}}}}) {
    const HuntArm* arm = space_arm_labelled(arms, c.label);
    ASSERT_NE(arm, nullptr) << c.label;
    EXPECT_EQ(arm->reached, c.reached) << c.label;
  }
}

TEST(HuntArms, APlaceByItsFileKeepsThePath) {
  HuntProfile profile;
  HuntCandidate candidate =
      space_candidate(FaultRole::listener, "rename", std::nullopt, MessagePhase::in_flight, false, {"inbox/m.msg"});
  // Set on the point, not just in the evidence: the point's path is what ends up in the fault's
  // text, while the evidence's paths become the arm's folders and files.
  candidate.point.path = "inbox/m.msg";
  profile.candidates = {candidate};
  // With neither a stable occurrence nor a number the labels carry no @ part, the kill included.
  // The path takes over as what narrows the place, and the order is delay, delay-exit, kill.
  EXPECT_EQ(space_labels(hunt_arms(profile, space_limits())),
            (Names{"no fault", "listener:rename:delay=1..50/path=inbox/m.msg",
                   "listener:rename:delay-exit=1..50/path=inbox/m.msg", "listener:rename:kill/path=inbox/m.msg"}));
}

// Makes an arm straight from a fault's text, without a profile. The kind is set to delay whatever
// the text says, so pass delay or delay-exit faults. Files stay empty; tests that need them fill
// them in afterwards.
HuntArm space_delay(const std::string& text, std::vector<std::string> folders, std::vector<RaceDraw> reached = {},
                    MessagePhase phase = MessagePhase::in_flight) {
  return {HuntArm::Kind::delay, {parse_fault(text)}, phase, std::move(folders), {}, std::move(reached)};
}

TEST(HuntCombinedArm, RefusesWhatStraceCannotInjectIntoOneInvocation) {
  struct Case {
    const char* a;
    const char* b;
    bool made;
  };
  const Case cases[] = {
      {"listener:rename:delay=1..50@2", "send:write:delay=1..50", true},
      {"listener:rename:delay=1..50", "hook-check:rename:delay=1..50", true},
      {"listener:rename:delay=1..50/path=inbox/a", "send:rename:delay=1..50/path=tmp/b", true},
      {"listener:rename:delay=1..50@2", "listener:openat:delay-exit=1..50@1", true},
      // The same call of one role: strace keeps one injection of a call.
      {"listener:rename:delay=1..50@2", "listener:rename:delay-exit=1..50@2", false},
      {"listener:rename:delay=1..50@2", "listener:rename:delay=1..50@3", false},
      // Different paths, or a path and none, in one invocation: -P limits them all alike.
      {"listener:rename:delay=1..50/path=inbox/a", "listener:openat:delay=1..50/path=inbox/b", false},
      {"listener:rename:delay=1..50/path=inbox/a", "listener:openat:delay=1..50", false},
  };
  for (const Case& c : cases) {
    const std::optional<HuntArm> arm = combined_arm(space_delay(c.a, {}), space_delay(c.b, {}));
    // An assertion, not an expectation, so that a wrongly made or refused pair ends the test with
    // its two labels shown.
    ASSERT_EQ(arm.has_value(), c.made) << c.a << " with " << c.b;
    if (!arm) continue;
    EXPECT_EQ(arm->kind, HuntArm::Kind::combined);
    // The joined label keeps the order of the arguments.
    EXPECT_EQ(arm->label(), std::string(c.a) + " + " + c.b);
  }
}

TEST(HuntCombinedArm, OnlyOfTwoArmsOfOneFaultEach) {
  const HuntArm listener = space_delay("listener:rename:delay=1..50", {});
  const HuntArm send = space_delay("send:write:delay=1..50", {});
  // A default arm has no fault, so there is nothing to pair with the send.
  EXPECT_FALSE(combined_arm(HuntArm{}, send).has_value());
  const std::optional<HuntArm> two = combined_arm(listener, send);
  ASSERT_TRUE(two.has_value());
  // The third arm's role is in neither fault of the pair, so no clash of calls or paths could
  // refuse it; the number of faults does.
  EXPECT_FALSE(combined_arm(*two, space_delay("hook-check:rename:delay=1..50", {})).has_value());
}

TEST(HuntCombinedArm, JoinsFoldersPhasesAndReachedRaces) {
  const RaceDraw r1{10, 10};
  const RaceDraw r2{20, 10};
  const RaceDraw r3{30, 100};
  const HuntArm listener = space_delay("listener:rename:delay=1..50", {"inbox", "claimed"}, {r1, r2},
                                       MessagePhase::after_delivery);
  const HuntArm send = space_delay("send:rename:delay=1..50", {"tmp", "inbox"}, {r2, r3});
  const std::optional<HuntArm> both = combined_arm(listener, send);
  ASSERT_TRUE(both.has_value());
  // The first arm's folders come first, then those the second adds; "inbox" is in both and is
  // listed once.
  EXPECT_EQ(both->folders, (Names{"inbox", "claimed", "tmp"}));
  // One arm is after the delivery and the other in flight, and the pair counts as in flight.
  EXPECT_EQ(both->phase, MessagePhase::in_flight);
  // Where both were reached; nowhere when no race reached both.
  EXPECT_EQ(both->reached, Races{r2});
  const std::optional<HuntArm> apart =
      combined_arm(space_delay("listener:rename:delay=1..50", {}, {r1}), space_delay("send:rename:delay=1..50", {}, {r3}));
  ASSERT_TRUE(apart.has_value());
  // The pair is still made when no race reached both arms; it just has no race to prefer.
  EXPECT_EQ(apart->reached, Races{});
}

// The arguments of hunt_draw are a seed, an arm's label, a trial index and a salt. A trial can be
// repeated from these alone, so the value must depend on them and on nothing kept between calls.
TEST(HuntDraws, TheSameArgumentsTheSameValueAndOthersOthers) {
  std::set<std::uint64_t> by_index;
  std::size_t seed_differs = 0;
  std::size_t arm_differs = 0;
  std::size_t salt_differs = 0;
  for (std::uint64_t index = 0; index < 100; ++index) {
    const std::uint64_t value = hunt_draw(7, "listener:rename:kill@2", index, 0);
    EXPECT_EQ(value, hunt_draw(7, "listener:rename:kill@2", index, 0));
    by_index.insert(value);
    // Differences are counted over the loop instead of being required at each index, which leaves
    // room for one chance match in a hundred.
    seed_differs += value != hunt_draw(8, "listener:rename:kill@2", index, 0) ? 1 : 0;
    arm_differs += value != hunt_draw(7, "listener:rename:kill@3", index, 0) ? 1 : 0;
    salt_differs += value != hunt_draw(7, "listener:rename:kill@2", index, 1) ? 1 : 0;
  }
  EXPECT_GE(by_index.size(), 99u);
  EXPECT_GE(seed_differs, 99u);
  EXPECT_GE(arm_differs, 99u);
  EXPECT_GE(salt_differs, 99u);
}

TEST(HuntDraws, BetweenItsBoundsAndAllOverThem) {
  std::set<unsigned> seen;
  for (std::uint64_t index = 0; index < 200; ++index) {
    // Both bounds can be drawn, so 5 to 9 has five possible values; 200 draws are plenty to meet
    // each of them, as the size of the set demands below.
    const unsigned value = drawn_between(5, 9, 3, "send:write:delay=1..50", index, 1);
    EXPECT_GE(value, 5u);
    EXPECT_LE(value, 9u);
    EXPECT_EQ(value, drawn_between(5, 9, 3, "send:write:delay=1..50", index, 1));
    seen.insert(value);
  }
  EXPECT_EQ(seen.size(), 5u);
  EXPECT_EQ(drawn_between(7, 7, 3, "a", 0, 1), 7u);
  // With the bounds the wrong way round the lower argument, here 9, is returned as it is, so no
  // range is computed from a negative width.
  EXPECT_EQ(drawn_between(9, 5, 3, "a", 0, 1), 9u);
}

TEST(HuntDraws, RacesFromThePlans) {
  // The first plan is for the hook delay, the second for the pulse interval. A grid gives low,
  // high and step: 0 to 100 by 10 has 11 values, and 10 to 100 by 90 has just its two ends.
  const RacePlans grid{{DelayPlan::Kind::grid, 0, 100, 10}, {DelayPlan::Kind::grid, 10, 100, 90}};
  // A range takes whole milliseconds between its bounds and a single plan has one value, so their
  // step is 0.
  const RacePlans ranges{{DelayPlan::Kind::range, 3, 8, 0}, {DelayPlan::Kind::single, 25, 25, 0}};
  std::set<unsigned> hook_delays;
  std::set<unsigned> pulses;
  std::size_t seed_differs = 0;
  for (std::uint64_t index = 0; index < 200; ++index) {
    const RaceDraw race = hunt_race(grid, 11, "no fault", index);
    EXPECT_EQ(race, hunt_race(grid, 11, "no fault", index));
    EXPECT_EQ(race.hook_delay_ms % 10, 0u);
    EXPECT_LE(race.hook_delay_ms, 100u);
    hook_delays.insert(race.hook_delay_ms);
    pulses.insert(race.pulse_interval_ms);
    seed_differs += race != hunt_race(grid, 12, "no fault", index) ? 1 : 0;

    const RaceDraw ranged = hunt_race(ranges, 11, "no fault", index);
    EXPECT_GE(ranged.hook_delay_ms, 3u);
    EXPECT_LE(ranged.hook_delay_ms, 8u);
    EXPECT_EQ(ranged.pulse_interval_ms, 25u);
  }
  EXPECT_EQ(hook_delays.size(), 11u);
  EXPECT_EQ(pulses, (std::set<unsigned>{10, 100}));
  // The grids allow 11 * 2 = 22 races, so two seeds will now and then draw the same one. Even
  // draws would agree about once in 22, roughly 9 times in 200, which leaves the bound of 150 well
  // clear.
  EXPECT_GE(seed_differs, 150u);
}

TEST(HuntDraws, FaultsDrawnWithinTheirRangesAndOthersAsTheyAre) {
  HuntArm arm{HuntArm::Kind::combined,
              {parse_fault("listener:rename:delay=20..40@2"), parse_fault("send:write:delay-exit=1..3")},
              MessagePhase::in_flight,
              {},
              {},
              {}};
  std::set<unsigned> first;
  std::size_t apart = 0;
  for (std::uint64_t index = 0; index < 100; ++index) {
    const std::vector<DrawnFault> drawn = hunt_faults(arm, 5, index);
    ASSERT_EQ(drawn.size(), 2u);
    // The drawn fault keeps the range in its text, while text() called on the draw gives the delay
    // chosen. For a draw of 27 that is "listener:rename:delay=27@2", so a report can name the
    // exact delay and the arm is still recognisable.
    EXPECT_EQ(drawn[0].fault.text, "listener:rename:delay=20..40@2");
    EXPECT_GE(drawn[0].delay_ms, 20u);
    EXPECT_LE(drawn[0].delay_ms, 40u);
    EXPECT_GE(drawn[1].delay_ms, 1u);
    EXPECT_LE(drawn[1].delay_ms, 3u);
    EXPECT_EQ(drawn[0].text(), "listener:rename:delay=" + std::to_string(drawn[0].delay_ms) + "@2");
    const std::vector<DrawnFault> again = hunt_faults(arm, 5, index);
    EXPECT_EQ(again[0].delay_ms, drawn[0].delay_ms);
    EXPECT_EQ(again[1].delay_ms, drawn[1].delay_ms);
    first.insert(drawn[0].delay_ms);
    // Only the first fault is compared, because its range has 21 values. The second has three, and
    // two seeds would agree there about a third of the time.
    apart += drawn[0].delay_ms != hunt_faults(arm, 6, index)[0].delay_ms ? 1 : 0;
  }
  EXPECT_GE(first.size(), 15u);
  EXPECT_GE(apart, 80u);

  const HuntArm kill{HuntArm::Kind::kill, {parse_fault("listener:rename:kill@2")}, MessagePhase::in_flight, {}, {}, {}};
  const std::vector<DrawnFault> killed = hunt_faults(kill, 5, 0);
  ASSERT_EQ(killed.size(), 1u);
  // A kill has no range to draw from, so its text comes through unchanged.
  EXPECT_EQ(killed[0].text(), "listener:rename:kill@2");
  EXPECT_TRUE(hunt_faults(HuntArm{}, 5, 0).empty());
}

TEST(HuntShares, ArmsSplitIntoEveryShare) {
  std::vector<HuntArm> arms;
  for (unsigned occurrence = 1; occurrence <= 60; ++occurrence) {
    // Labels that differ in nothing but the occurrence, to show that even near neighbours are
    // spread over the shares.
    arms.push_back(space_delay("listener:openat:delay=1..50@" + std::to_string(occurrence), {}));
  }
  std::set<unsigned> shares;
  for (const HuntArm& arm : arms) {
    // The arguments are the arm, a seed and the number of shares. Shares are numbered from 1, so
    // three shares give 1 to 3.
    const unsigned share = hunt_share_of(arm, 4, 3);
    EXPECT_GE(share, 1u);
    EXPECT_LE(share, 3u);
    EXPECT_EQ(share, hunt_share_of(arm, 4, 3));
    shares.insert(share);
    EXPECT_EQ(hunt_share_of(arm, 4, 1), 1u);
    // Zero shares is treated like one, so everything lands in share 1 and nothing is divided by
    // zero.
    EXPECT_EQ(hunt_share_of(arm, 4, 0), 1u);
  }
  EXPECT_EQ(shares, (std::set<unsigned>{1, 2, 3}));
  // By its label alone: the same place found with other evidence goes to the same share.
  HuntArm other = arms[5];
  other.folders = {"inbox"};
  other.reached = {{10, 10}};
  EXPECT_EQ(hunt_share_of(other, 4, 3), hunt_share_of(arms[5], 4, 3));
}

TEST(HuntShares, FoldersAndFilesInCommon) {
  HuntArm a = space_delay("listener:rename:delay=1..50", {"inbox", "claimed"});
  a.files = {"inbox/m.msg"};
  HuntArm b = space_delay("send:rename:delay=1..50", {"tmp", "claimed"});
  b.files = {"tmp/m.t"};
  const HuntArm c = space_delay("hook-check:rename:delay=1..50", {"tmp"});
  // "claimed" is in common although it stands beside different folders in the two arms; the check
  // below with the arguments swapped shows that order does not matter.
  EXPECT_TRUE(share_a_folder(a, b));
  EXPECT_TRUE(share_a_folder(b, a));
  EXPECT_FALSE(share_a_folder(a, c));
  EXPECT_FALSE(share_a_file(a, b));
  // Until now the arms shared a folder but no file, so the two questions are answered separately.
  // Adding one path to b is enough to change the answer on files.
  b.files.push_back("inbox/m.msg");
  EXPECT_TRUE(share_a_file(a, b));
  EXPECT_FALSE(share_a_folder(a, HuntArm{}));
}

TEST(HuntShares, TwoRolesOnOneCallOnAFolderInCommonRace) {
  struct Case {
    const char* a;
    Names a_folders;
    const char* b;
    Names b_folders;
    bool race;
  };
  const Case cases[] = {
      {"listener:rename:delay=1..50", {"inbox", "claimed"}, "hook-check:rename:delay=1..50@1", {"inbox"}, true},
      // Entry or return, any occurrence or file: the call is what counts.
      {"listener:rename:delay-exit=1..50/path=inbox/m", {"inbox"}, "hook-check:rename:delay=1..50", {"inbox"}, true},
      // A variant of the call is the call.
      {"listener:rename:delay=1..50", {"inbox"}, "hook-check:renameat2:delay=1..50", {"inbox"}, true},
      {"send:openat:delay=1..50@1", {"tmp", "inbox"}, "listener:openat:delay=1..50@4", {"inbox"}, true},
      // Two calls of one role race with nothing.
      {"listener:rename:delay=1..50", {"inbox"}, "listener:rename:delay-exit=1..50", {"inbox"}, false},
      // Calls of two names, or on no folder in common.
      {"listener:rename:delay=1..50", {"inbox"}, "hook-check:access:delay=1..50", {"inbox"}, false},
      {"listener:rename:delay=1..50", {"inbox"}, "hook-check:rename:delay=1..50", {"claimed"}, false},
      {"listener:rename:delay=1..50", {}, "hook-check:rename:delay=1..50", {}, false},
  };
  // Each pair is asked both ways round, as the answer must not depend on which arm comes first.
  for (const Case& c : cases) {
    const HuntArm a = space_delay(c.a, c.a_folders);
    const HuntArm b = space_delay(c.b, c.b_folders);
    EXPECT_EQ(race_on_one_call(a, b), c.race) << c.a << " with " << c.b;
    EXPECT_EQ(race_on_one_call(b, a), c.race) << c.b << " with " << c.a;
  }
  // An arm of two faults is no step of one role.
  const std::optional<HuntArm> two =
      combined_arm(space_delay("listener:rename:delay=1..50", {"inbox"}), space_delay("send:write:delay=1..50", {"inbox"}));
  ASSERT_TRUE(two.has_value());
  EXPECT_FALSE(race_on_one_call(*two, space_delay("hook-check:rename:delay=1..50", {"inbox"})));
}

}  // namespace
}  // namespace skorrel::explore
