// Trials against the stand-in behind a launcher script that starts it as its child instead
// of replacing itself with it (unittests/CMakeLists.txt writes the scripts): each ends, with
// the outcome it has without the script, and leaves no product process and no home.

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <signal.h>

#include "explore/deadline_watch.h"
#include "explore/trial.h"
#include "platform/child_reaper.h"
#include "platform/temp_dir.h"
#include "unittests/support/product_processes.h"
#include "unittests/support/scoped_env.h"

namespace skorrel::explore {
namespace {

using namespace std::chrono_literals;

// A trial waits 3 s for a listener that ignores the stop; a trial past this bound hangs.
constexpr auto TRIAL_LIMIT = 60s;

// One trial against `product` with `fault`, its homes in a directory of their own; a trial
// that hangs fails the test, and its product processes are killed so that it returns.
struct ScriptedTrial {
  platform::TempDir homes = platform::TempDir::create();
  TrialResult result;
  std::chrono::steady_clock::duration took{};

  ScriptedTrial(const std::string& product, const std::string& fault) {
    const testing::ScopedEnv tmpdir("TMPDIR", homes.path().string());
    const testing::ScopedEnv fault_env("MORV_FAULT", fault);
    TrialSettings settings;
    settings.number = 1;
    settings.timing = trial_timing(100ms, RaceTiming{}.pulse_interval_ms, Settle::ready(), 0ms);
    settings.product = product;
    settings.deadline = 40s;
    DeadlineWatch watch;
    const auto started = std::chrono::steady_clock::now();
    auto trial = std::async(std::launch::async, [&] { return run_trial(settings, watch); });
    if (trial.wait_for(TRIAL_LIMIT) != std::future_status::ready) {
      ADD_FAILURE() << "the trial hangs; killing its product processes";
      for (const int pid : testing::processes_with_env("KESH_HOME", prefix())) ::kill(pid, SIGKILL);
    }
    result = trial.get();
    took = std::chrono::steady_clock::now() - started;
  }

  std::string prefix() const { return homes.path().string() + "/"; }

  void expect_nothing_left() const {
    EXPECT_TRUE(std::filesystem::is_empty(homes.path())) << "an isolated home was left behind";
    EXPECT_TRUE(testing::processes_gone("KESH_HOME", prefix(), 10)) << "a product process outlived the trial";
    for (const int pid : testing::processes_with_env("KESH_HOME", prefix())) ::kill(pid, SIGKILL);
  }
};

TEST(TrialBehindLauncherScript, AListenerThatIgnoresStopGivesTheOutcomeItGivesWithoutTheScript) {
  if (!testing::process_scan_available()) GTEST_SKIP() << "needs the process scan";
  const ScriptedTrial direct(MORV_EXE, "ignore_stop");
  const ScriptedTrial scripted(MORV_LAUNCHER_SCRIPT, "ignore_stop");
  EXPECT_EQ(outcome_name(scripted.result.outcome), outcome_name(direct.result.outcome)) << scripted.result.failure;
  EXPECT_EQ(scripted.result.outcome, Outcome::stream) << scripted.result.failure;
  EXPECT_EQ(scripted.result.failure, "");
  scripted.expect_nothing_left();
  direct.expect_nothing_left();
}

// The trial ends its listener itself after a failure before the verdict.
TEST(TrialBehindLauncherScript, AFailureBeforeTheVerdictEndsTheListenerAndFailsTheTrial) {
  if (!testing::process_scan_available()) GTEST_SKIP() << "needs the process scan";
  // A listener that runs on without announcing its session: the run stops at info.json.
  const ScriptedTrial scripted(MORV_LAUNCHER_SCRIPT, "no_info");
  EXPECT_EQ(scripted.result.outcome, Outcome::failed);
  EXPECT_TRUE(scripted.result.failure.starts_with("info.json missing 500 ms after the listener started: "))
      << scripted.result.failure;
  EXPECT_FALSE(scripted.result.verdict_ms);
  EXPECT_LT(scripted.took, 15s);
  scripted.expect_nothing_left();
}

// A listener that leaves the script's tree keeps its output open after the kill: the trial
// fails with that, in bounded time.
TEST(TrialBehindLauncherScript, AListenerOutOfTheTreeThatHoldsItsOutputFailsTheTrial) {
  if (!testing::process_scan_available()) GTEST_SKIP() << "needs the process scan";
  const ScriptedTrial scripted(MORV_ESCAPING_LAUNCHER_SCRIPT, "ignore_stop");
  EXPECT_EQ(scripted.result.outcome, Outcome::failed);
  EXPECT_EQ(scripted.result.failure, LISTENER_OUTPUT_HELD);
  EXPECT_LT(scripted.took, 30s);
  scripted.expect_nothing_left();
}

// A listener that leaves a process running in a session of its own, out of the tree the trial
// ends: the trial ends it too before it returns, by the home in its environment, and is
// judged as it would be without it. This process takes in the orphans, as the explorer does.
TEST(TrialBehindLauncherScript, AProcessTheListenerLeftOutOfItsTreeEndsWithTheTrial) {
  if (!testing::process_scan_available()) GTEST_SKIP() << "needs the process scan";
  platform::become_child_reaper();
  const ScriptedTrial scripted(MORV_LEAVING_LAUNCHER_SCRIPT, "");
  EXPECT_EQ(scripted.result.outcome, Outcome::stream) << scripted.result.failure;
  EXPECT_EQ(testing::processes_with_env("KESH_HOME", scripted.prefix()), std::vector<int>{})
      << "a process the listener left outlived the trial";
  scripted.expect_nothing_left();
}

}  // namespace
}  // namespace skorrel::explore
