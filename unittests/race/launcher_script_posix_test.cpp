// The product behind a launcher script that starts the real program as its child instead of
// replacing itself with it (unittests/CMakeLists.txt writes the scripts). Ending a product
// child must end the real program too, so that the listener's output ends and the run does
// not wait for it for good; and a process that escapes the listener's tree and keeps its
// output open makes the run fail within a bounded time instead of hanging it.

#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/temp_dir.h"
#include "race/scenario.h"
#include "race_test_support.h"
#include "unittests/support/product_processes.h"
#include "unittests/support/report_mask.h"
#include "unittests/support/scoped_env.h"
#include "unittests/support/watched_run_posix.h"

namespace skorrel {
namespace {

using namespace std::chrono_literals;

// The race waits 12 s for a listener that ignores the stop; everything else takes a second or
// two. A run that takes longer than this hangs.
constexpr auto RUN_LIMIT = 90s;

// A skorrel run against a stand-in with `fault` (by default listeners that ignore the stop),
// its product homes in `homes`.
testing::WatchedRun start_run(const char* exe, const platform::TempDir& homes, const char* fault = "ignore_stop") {
  // The developer's settings of the runner and of the stand-in do not reach it.
  return testing::WatchedRun(testing::program_command(exe, {},
                                                      {{"TMPDIR", homes.path().string()}, {"MORV_FAULT", fault}},
                                                      {"SKORREL_*", "TERM", "MORV_FAULT"}));
}

// The run's end, or nothing when it still runs after RUN_LIMIT: it is then killed, and so are
// the product processes with a KESH_HOME starting with `homes`.
std::optional<platform::ExitCheck> finish(testing::WatchedRun& run, const std::string& homes) {
  std::optional<platform::ExitCheck> end = run.wait(RUN_LIMIT);
  if (!end) {
    run.kill();
    for (const int pid : testing::processes_with_env("KESH_HOME", homes)) ::kill(pid, SIGKILL);
  }
  return end;
}

TEST(LauncherScript, AListenerThatIgnoresStopEndsTheRunWithTheSameVerdictAndLeavesNothing) {
  if (!testing::process_scan_available()) GTEST_SKIP() << "needs the process scan";
  const platform::TempDir direct_homes = platform::TempDir::create();
  const platform::TempDir script_homes = platform::TempDir::create();
  // Side by side: each waits out the listener's 12 s.
  testing::WatchedRun direct = start_run(SKORREL_EXE, direct_homes);
  testing::WatchedRun scripted = start_run(SKORREL_LAUNCHER_SCRIPT_EXE, script_homes);
  const std::string direct_prefix = direct_homes.path().string() + "/";
  const std::string script_prefix = script_homes.path().string() + "/";
  const std::optional<platform::ExitCheck> direct_end = finish(direct, direct_prefix);
  const std::optional<platform::ExitCheck> script_end = finish(scripted, script_prefix);
  ASSERT_TRUE(direct_end) << "the run without the script did not end";
  ASSERT_TRUE(script_end) << "the run behind the launcher script did not end within " << RUN_LIMIT.count() << " s";
  EXPECT_EQ(script_end->code, direct_end->code);
  EXPECT_EQ(script_end->signal, direct_end->signal);
  EXPECT_EQ(testing::mask_report(scripted.out()), testing::mask_report(direct.out()));
  EXPECT_EQ(scripted.err(), direct.err());
  EXPECT_EQ(script_end->code, 0) << scripted.out();
  EXPECT_EQ(testing::processes_with_env("KESH_HOME", script_prefix), std::vector<int>{})
      << "product processes still running";
  for (const int pid : testing::processes_with_env("KESH_HOME", script_prefix)) ::kill(pid, SIGKILL);
  EXPECT_TRUE(std::filesystem::is_empty(script_homes.path())) << "the isolated home was left behind";
}

// A listener that leaves a process running in a session of its own, out of the tree the
// race ends: the run reports as it does without it. The process outlives a run that was
// not interrupted, as a listener a failed test leaves does; it is ended here.
TEST(LauncherScript, AProcessTheListenerLeftOutOfItsTreeLeavesTheReportAsWithoutIt) {
  if (!testing::process_scan_available()) GTEST_SKIP() << "needs the process scan";
  const platform::TempDir direct_homes = platform::TempDir::create();
  const platform::TempDir script_homes = platform::TempDir::create();
  testing::WatchedRun direct = start_run(SKORREL_EXE, direct_homes, "");
  testing::WatchedRun scripted = start_run(SKORREL_LEAVING_LAUNCHER_SCRIPT_EXE, script_homes, "");
  const std::string script_prefix = script_homes.path().string() + "/";
  const std::optional<platform::ExitCheck> direct_end = finish(direct, direct_homes.path().string() + "/");
  const std::optional<platform::ExitCheck> script_end = finish(scripted, script_prefix);
  // The process carries the product's home in its environment; ended here whatever the run left.
  for (const int pid : testing::processes_with_env("KESH_HOME", script_prefix)) ::kill(pid, SIGKILL);
  ASSERT_TRUE(direct_end) << "the run without the script did not end";
  ASSERT_TRUE(script_end) << "the run behind the script did not end";
  EXPECT_EQ(script_end->code, 0) << scripted.out();
  EXPECT_EQ(direct_end->code, 0) << direct.out();
  EXPECT_EQ(testing::mask_report(scripted.out()), testing::mask_report(direct.out()));
  EXPECT_EQ(scripted.err(), direct.err());
  EXPECT_TRUE(std::filesystem::is_empty(script_homes.path())) << "the isolated home was left behind";
}

// A listener in a session of its own is out of reach of the kill: the run must give up on its
// output after LISTENER_OUTPUT_END_WAIT and fail, removing its home all the same.
TEST(LauncherScript, AListenerOutOfTheTreeThatHoldsItsOutputFailsTheRunInBoundedTime) {
  if (!testing::process_scan_available()) GTEST_SKIP() << "needs the process scan";
  const platform::TempDir homes = platform::TempDir::create();
  const testing::ScopedEnv tmpdir("TMPDIR", homes.path().string());
  const testing::ScopedEnv fault("MORV_FAULT", "ignore_stop");
  const std::string prefix = homes.path().string() + "/";
  RaceSetup setup;
  setup.product.exe = MORV_ESCAPING_LAUNCHER_SCRIPT;
  setup.timing.settle = Settle::ready();
  setup.timing.stop_wait = 500ms;
  setup.timing.stop_poll = 10ms;

  const auto started = std::chrono::steady_clock::now();
  auto run = std::async(std::launch::async, [&] { return testing::panic_message([&] {
    RaceObservation seen;
    run_race(setup, seen);
  }); });
  if (run.wait_for(RUN_LIMIT) != std::future_status::ready) {
    ADD_FAILURE() << "the run hangs; killing its product processes";
    for (const int pid : testing::processes_with_env("KESH_HOME", prefix)) ::kill(pid, SIGKILL);
  }
  const std::optional<std::string> message = run.get();
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(message, std::string(LISTENER_OUTPUT_HELD));
  EXPECT_GE(took, LISTENER_OUTPUT_END_WAIT);
  EXPECT_LT(took, LISTENER_OUTPUT_END_WAIT + 20s);
  EXPECT_TRUE(std::filesystem::is_empty(homes.path())) << "the isolated home was left behind";
  // The escaped listener ends once it finds its home removed.
  EXPECT_TRUE(testing::processes_gone("KESH_HOME", prefix, 30)) << "a product process outlived its home";
  for (const int pid : testing::processes_with_env("KESH_HOME", prefix)) ::kill(pid, SIGKILL);
}

}  // namespace
}  // namespace skorrel
