#include "explore/trial.h"

#include <gtest/gtest.h>

#include "platform/process.h"

namespace skorrel::explore {
namespace {

using namespace std::chrono_literals;

TrialSettings settings() {
  TrialSettings s;
  s.number = 4;
  s.timing = trial_timing(30ms, 20, Settle::pause(100ms), 60ms);
  s.deadline = 2000ms;
  return s;
}

constexpr ProcessEnd EXITED_0{0, std::nullopt};

// A run that reached its verdict with one message per pair of counts (copies in the
// listener's output, in the one hook check's), each sent from 2 ms on and seen at 8 ms.
RaceObservation reached_verdict(std::vector<std::pair<std::uint64_t, std::uint64_t>> counts) {
  RaceObservation seen;
  seen.started = RaceClock::time_point(1000ms);
  for (std::size_t i = 0; i < counts.size(); ++i) {
    MessageHistory& message = seen.messages.emplace_back();
    message.token = "T" + std::to_string(i + 1);
    message.sender = 1;
    message.send_started_ms = 2.0;
    message.send_done_ms = 5.0;
    message.send_end = EXITED_0;
    message.stream_count = counts[i].first;
    message.hook_counts = {counts[i].second};
    if (counts[i].first > 0) message.stream_seen_ms = 8.0;
  }
  seen.hook_checks.push_back({36.0, 40.0, EXITED_0, "h"});
  seen.stream_text = "s";
  seen.verdict_ms = 60.0;
  return seen;
}

TEST(JudgeTrial, AVerdictIsClassifiedByItsCountsEvenWhenItFailedTheRun) {
  const TrialResult result =
      judge_trial(settings(), reached_verdict({{1, 1}}), "exactly-once invariant violated", false);
  EXPECT_EQ(result.outcome, Outcome::duplicated);
  EXPECT_EQ(result.settings.number, 4u);
  EXPECT_EQ(result.settings.hook_delay_ms(), 30u);
  EXPECT_EQ(result.stream_text, "s");
  EXPECT_EQ(result.hook_text, "h");
  EXPECT_EQ(result.verdict_ms, 60.0);
  // From the send's start to the first copy; the hook check started 31 ms after the send's end.
  EXPECT_EQ(result.latencies_ms(), std::vector<double>{6.0});
  EXPECT_EQ(result.hook_delay_got_ms(), 31.0);
  const TrialResult by_hook = judge_trial(settings(), reached_verdict({{0, 1}}), std::nullopt, false);
  EXPECT_EQ(by_hook.outcome, Outcome::hook);
  EXPECT_EQ(by_hook.latencies_ms(), std::vector<double>{38.0});
  // A clean trial keeps no output.
  EXPECT_EQ(by_hook.hook_text, "");
}

// A trial's outcome is the fate that breaks the guarantee first: a tolerated duplicate
// cannot hide a lost message.
TEST(JudgeTrial, TheOutcomeIsTheFirstFateThatBreaksTheGuarantee) {
  struct Case {
    Guarantee expect;
    Outcome outcome;
  };
  for (const Case c : {Case{Guarantee::exactly_once, Outcome::duplicated}, Case{Guarantee::at_most_once, Outcome::duplicated},
                       Case{Guarantee::at_least_once, Outcome::lost}}) {
    TrialSettings with = settings();
    with.expect = c.expect;
    const TrialResult result = judge_trial(with, reached_verdict({{2, 0}, {0, 0}, {1, 0}}), std::nullopt, false);
    EXPECT_EQ(result.outcome, c.outcome) << guarantee_name(c.expect);
    EXPECT_EQ(result.messages_with(MessageFate::lost), 1u);
    EXPECT_EQ(result.messages_with(MessageFate::duplicated), 1u);
  }
  EXPECT_EQ(judge_trial(settings(), reached_verdict({{1, 0}, {0, 1}}), std::nullopt, false).outcome, Outcome::hook);
}

TEST(JudgeTrial, AStopBeforeTheVerdictFailsWithTheRunsMessage) {
  RaceObservation seen = reached_verdict({{1, 0}});
  seen.verdict_ms.reset();
  const TrialResult result = judge_trial(settings(), seen, std::string("info.json missing: gone"), false);
  EXPECT_EQ(result.outcome, Outcome::failed);
  EXPECT_EQ(result.failure, "info.json missing: gone");
  EXPECT_FALSE(result.verdict_ms);
  EXPECT_TRUE(result.latencies_ms().empty());
}

TEST(JudgeTrial, AStruckDeadlineFailsTheTrialWhateverItsCountsSay) {
  TrialResult result = judge_trial(settings(), reached_verdict({{1, 0}}), std::nullopt, true);
  EXPECT_EQ(result.outcome, Outcome::failed);
  EXPECT_EQ(result.failure, "the trial's deadline of 2000 ms passed and its product children were ended");
  result = judge_trial(settings(), RaceObservation{}, std::string("hook-check must always exit 0"), true);
  EXPECT_EQ(result.failure,
            "the trial's deadline of 2000 ms passed and its product children were ended; the run then stopped with: "
            "hook-check must always exit 0");
}

// A death counts as an injected kill only when the trace shows the kill; any other is the
// product's own crash, named by its signal.
TEST(JudgeTrial, ADeathIsAnInjectedKillOnlyWhereTheTraceShowsOne) {
  TrialSettings killing = settings();
  killing.faults.push_back({parse_fault("hook-check:rename:kill"), 0});
  RaceObservation seen = reached_verdict({{1, 0}});
  seen.hook_checks.front().end = ProcessEnd{-1, 11};
  const TrialResult crashed = judge_trial(killing, seen, std::nullopt, false);
  EXPECT_EQ(crashed.outcome, Outcome::failed);
  // The signal's name as the platform gives it: "SIGSEGV" on Linux.
  const std::string segv = platform::signal_name(11);
  EXPECT_EQ(crashed.failure, "hook-check must always exit 0: hook check 1 was killed by " + segv +
                                 ", and no injected fault killed it (hook-check:rename:kill did not fire there)");

  InvocationTrace trace;
  trace.invocation = ProductInvocation::hook_check;
  trace.fault_indexes = {0};
  trace.findings.faults = {FaultFiring{1, 1}};
  trace.findings.killed_by = 0;
  seen.hook_checks.front().end = ProcessEnd{-1, 9};
  const TrialResult killed = judge_trial(killing, seen, std::nullopt, false, {trace});
  EXPECT_EQ(killed.outcome, Outcome::stream);
  EXPECT_TRUE(killed.hook_check_killed);
  ASSERT_EQ(killed.fired.size(), 1u);
  EXPECT_EQ(killed.fired[0].fired, 1u);

  // A hook check that exits 1 fails the trial, and a listener or a send that dies by a
  // signal of its own too.
  seen.hook_checks.front().end = ProcessEnd{1, std::nullopt};
  EXPECT_EQ(judge_trial(settings(), seen, std::nullopt, false).failure,
            "hook-check must always exit 0: hook check 1 exited 1");
  seen = reached_verdict({{0, 1}});
  seen.listener_end = ProcessEnd{-1, 6};
  EXPECT_EQ(judge_trial(settings(), seen, std::nullopt, false).failure,
            "the listener was killed by " + platform::signal_name(6) + " before the stop");
  seen = reached_verdict({{0, 1}});
  seen.messages.front().send_end = ProcessEnd{-1, 11};
  EXPECT_EQ(judge_trial(settings(), seen, std::nullopt, false).failure, "send 1 was killed by " + segv);
}

TEST(JudgeTrial, ATrialWhoseEverySendFailedIsFailedWithTheFirstSendsEnd) {
  RaceObservation seen = reached_verdict({{0, 0}});
  seen.messages.front().send_end = ProcessEnd{3, std::nullopt};
  seen.messages.front().send_error = "disk on fire\n";
  EXPECT_EQ(judge_trial(settings(), seen, std::nullopt, false).failure, "the send exited 3; stderr: disk on fire\n");
  seen = reached_verdict({{0, 0}, {1, 0}});
  seen.messages.front().send_end = ProcessEnd{3, std::nullopt};
  const TrialResult one_failed = judge_trial(settings(), seen, std::nullopt, false);
  EXPECT_EQ(one_failed.outcome, Outcome::stream);
  EXPECT_EQ(one_failed.messages_with(MessageFate::unknown), 1u);
}

// A hook check's output cut at what a trial keeps cannot be judged: its counts would say
// lost where the message came after the cut. The trial fails instead, not as a violation,
// and no hook output is kept for it.
TEST(JudgeTrial, AHookCheckThatWrotePastTheBoundFailsTheTrialWithItsByteCount) {
  RaceObservation seen = reached_verdict({{0, 0}, {0, 0}});
  seen.hook_checks.push_back(seen.hook_checks.front());
  seen.hook_checks[1].stdout_dropped = 1'000'000;
  const TrialResult result = judge_trial(settings(), seen, std::nullopt, false);
  EXPECT_EQ(result.outcome, Outcome::failed);
  EXPECT_EQ(result.failure, "hook check 2 wrote " + std::to_string(16 * 1024 * 1024 + 1'000'000) +
                                " bytes to its standard output, more than the 16 MiB a trial keeps");
  EXPECT_EQ(result.hook_text, "");
  ASSERT_EQ(result.hook_checks.size(), 2u);
  EXPECT_EQ(result.hook_checks[1].stdout_dropped, 1'000'000u);
}

// What was dropped as the send's standard error was read counts among what was left out.
TEST(JudgeTrial, ASendsErrorIsKeptToItsBoundWithWhatWasDroppedCounted) {
  RaceObservation seen = reached_verdict({{0, 0}});
  seen.messages.front().send_end = ProcessEnd{3, std::nullopt};
  seen.messages.front().send_error = std::string(4096, 'x');
  seen.messages.front().send_error_dropped = 500;
  EXPECT_EQ(judge_trial(settings(), seen, std::nullopt, false).failure,
            "the send exited 3; stderr: " + std::string(4096, 'x') + "\n[... 500 bytes left out ...]\n");
  seen.messages.front().send_error = std::string(5000, 'x');
  seen.messages.front().send_error_dropped = 0;
  EXPECT_EQ(judge_trial(settings(), seen, std::nullopt, false).failure,
            "the send exited 3; stderr: " + std::string(4096, 'x') + "\n[... 904 bytes left out ...]\n");
}

TEST(TrialTiming, TakesTheTrialsParametersAndKeepsTheWaitsBounded) {
  RaceTiming timing = trial_timing(30ms, 20, Settle::pause(100ms), 60ms);
  EXPECT_EQ(timing.settle, Settle::pause(100ms));
  EXPECT_EQ(timing.hook_delay, 30ms);
  EXPECT_EQ(timing.pulse_interval_ms, 20u);
  EXPECT_EQ(timing.linger, 60ms);
  EXPECT_LT(timing.delivery_wait, RaceTiming{}.delivery_wait);
  EXPECT_LT(timing.stop_wait, RaceTiming{}.stop_wait);
  timing = trial_timing(30ms, 20, Settle::ready(), 0ms);
  EXPECT_TRUE(timing.settle.until_ready);
  EXPECT_EQ(timing.settle.time, DEFAULT_SETTLE);
  // Three pulses, never less than the floor.
  EXPECT_EQ(default_linger(100), 300ms);
  EXPECT_EQ(default_linger(1), LINGER_FLOOR);
}

}  // namespace
}  // namespace skorrel::explore
