#include "explore/trial.h"

#include <gtest/gtest.h>

namespace skorrel::explore {
namespace {

using namespace std::chrono_literals;

TrialSettings settings() {
  TrialSettings s;
  s.number = 4;
  s.timing = trial_timing(30ms, 20, Settle::pause(100ms));
  s.deadline = 2000ms;
  return s;
}

RaceObservation reached_verdict(std::uint64_t stream, std::uint64_t hook) {
  RaceObservation seen;
  seen.started = RaceObservation::Clock::time_point(1000ms);
  seen.send_done = seen.started + 5ms;
  seen.hook_done = seen.started + 40ms;
  seen.stream_seen = seen.started + 8ms;
  seen.verdict = seen.started + 60ms;
  seen.stream_count = stream;
  seen.hook_count = hook;
  seen.stream_text = "s";
  seen.hook_text = "h";
  return seen;
}

TEST(JudgeTrial, AVerdictIsClassifiedByItsCountsEvenWhenItFailedTheRun) {
  const TrialResult result = judge_trial(settings(), reached_verdict(1, 1), "exactly-once invariant violated", false);
  EXPECT_EQ(result.outcome, Outcome::duplicated);
  EXPECT_EQ(result.settings.number, 4u);
  EXPECT_EQ(result.settings.hook_delay_ms(), 30u);
  EXPECT_EQ(result.stream_text, "s");
  EXPECT_EQ(result.send_done_ms, 5.0);
  EXPECT_EQ(result.verdict_ms, 60.0);
  EXPECT_EQ(result.latency_ms(), 3.0);
  EXPECT_EQ(judge_trial(settings(), reached_verdict(0, 1), std::nullopt, false).outcome, Outcome::hook);
}

TEST(JudgeTrial, AStopBeforeTheVerdictFailsWithTheRunsMessage) {
  RaceObservation seen;
  seen.send_done = seen.started + 5ms;
  const TrialResult result = judge_trial(settings(), seen, std::string("info.json missing: gone"), false);
  EXPECT_EQ(result.outcome, Outcome::failed);
  EXPECT_EQ(result.failure, "info.json missing: gone");
  EXPECT_FALSE(result.verdict_ms);
}

TEST(JudgeTrial, AStruckDeadlineFailsTheTrialWhateverItsCountsSay) {
  TrialResult result = judge_trial(settings(), reached_verdict(1, 0), std::nullopt, true);
  EXPECT_EQ(result.outcome, Outcome::failed);
  EXPECT_EQ(result.failure, "the trial's deadline of 2000 ms passed and its product children were ended");
  result = judge_trial(settings(), RaceObservation{}, std::string("hook-check must always exit 0"), true);
  EXPECT_EQ(result.failure,
            "the trial's deadline of 2000 ms passed and its product children were ended; the run then stopped with: "
            "hook-check must always exit 0");
}

TEST(TrialTiming, TakesTheTrialsParametersAndKeepsTheWaitsBounded) {
  RaceTiming timing = trial_timing(30ms, 20, Settle::pause(100ms));
  EXPECT_EQ(timing.settle, Settle::pause(100ms));
  EXPECT_EQ(timing.hook_delay, 30ms);
  EXPECT_EQ(timing.pulse_interval_ms, 20u);
  EXPECT_LT(timing.delivery_wait, RaceTiming{}.delivery_wait);
  EXPECT_LT(timing.stop_wait, RaceTiming{}.stop_wait);
  timing = trial_timing(30ms, 20, Settle::ready());
  EXPECT_TRUE(timing.settle.until_ready);
  EXPECT_EQ(timing.settle.time, DEFAULT_SETTLE);
}

}  // namespace
}  // namespace skorrel::explore
