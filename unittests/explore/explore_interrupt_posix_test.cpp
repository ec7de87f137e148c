// Ctrl-C in the middle of an exploration: the running trials' product processes end, their
// homes go, the partial table is printed, and the explorer dies by the signal.

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "platform/file_io.h"
#include "platform/temp_dir.h"
#include "unittests/support/product_processes.h"
#include "unittests/support/run_exe.h"
#include "unittests/support/watched_run_posix.h"

namespace skorrel::explore {
namespace {

namespace fs = std::filesystem;
using testing::WatchedRun;

constexpr auto DEADLINE = std::chrono::seconds(60);

// Interrupts an exploration of 1000 trials of `product` with `extra` arguments once trials
// are under way.
void expect_ctrl_c_to_leave_nothing(const std::vector<std::string>& extra, testing::Env env = {},
                                    const char* product = MORV_EXE) {
  const platform::TempDir homes = platform::TempDir::create();
  const platform::TempDir files = platform::TempDir::create();
  const fs::path record = files.path() / "trials.jsonl";
  std::vector<std::string> args{"--trials", "1000", "--jobs", "2", "--morv", product, "--record", record.string()};
  args.insert(args.end(), extra.begin(), extra.end());
  // Listeners that outlive the stop: a trial's children are still there when the signal comes.
  env.insert(env.begin(), {{"TMPDIR", homes.path().string()}, {"MORV_FAULT", "ignore_stop"}});
  WatchedRun explorer(testing::program_command(EXPLORE_EXE, args, env));

  // Interrupted once a trial has finished and others are under way: a listener runs. Every
  // product process, and a tracer in front of one, has the home in its environment.
  const std::string prefix = homes.path().string() + "/";
  const bool busy = explorer.wait_for(
      [&] {
        return explorer.out().find("settle ready") != std::string::npos &&
               !testing::processes_with_env("KESH_HOME", prefix).empty();
      },
      DEADLINE);
  ASSERT_TRUE(busy) << "no trial got under way";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  explorer.signal(SIGINT);

  const std::optional<platform::ExitCheck> end = explorer.wait(DEADLINE);
  ASSERT_TRUE(end) << "the explorer did not end after Ctrl-C";
  EXPECT_EQ(end->signal, SIGINT) << "exit code " << end->code;
  const std::string out = explorer.out();
  EXPECT_NE(out.find("\ninterrupted after "), std::string::npos) << out;
  EXPECT_NE(out.find("\nhook delay ms  "), std::string::npos) << out;
  // The clean-up closed the record after the trials it counted, and report says so.
  const std::string lines = platform::read_file(record);
  ASSERT_TRUE(lines.ends_with("\n")) << lines;
  const std::size_t trials = static_cast<std::size_t>(std::count(lines.begin(), lines.end(), '\n')) - 1;
  const nlohmann::json closing = nlohmann::json::parse(lines.substr(lines.rfind('\n', lines.size() - 2) + 1));
  EXPECT_EQ(closing.at("slice_end"), "interrupted") << closing;
  EXPECT_EQ(closing.at("trials_run"), trials) << closing;
  EXPECT_NE(out.find("\ninterrupted after " + std::to_string(trials) + " trials\n"), std::string::npos) << out;
  const testing::ExeResult report = testing::run_exe(EXPLORE_EXE, {"report", "--quiet", record.string()});
  EXPECT_EQ(report.status, 4) << report.out << report.err;
  EXPECT_NE(report.out.find("\nincomplete: interrupted after " + std::to_string(trials) + " of 1000 trials\n"),
            std::string::npos)
      << report.out;

  EXPECT_TRUE(testing::processes_gone("KESH_HOME", prefix, 10)) << "a product process outlived the explorer";
  for (const int left : testing::processes_with_env("KESH_HOME", prefix)) ::kill(left, SIGKILL);
  EXPECT_TRUE(fs::is_empty(homes.path())) << "a home was left behind";
}

TEST(ExploreInterrupt, CtrlCLeavesNoProcessAndNoHomeAndPrintsThePartialTable) {
  expect_ctrl_c_to_leave_nothing({});
}

// Traced, every role: no strace is left either, nor a product process it held stopped.
TEST(ExploreInterrupt, CtrlCLeavesNoTracerBehind) {
  testing::Env env;
  // LeakSanitizer cannot work in a traced process (see the fault tests).
  if (const char* asan = std::getenv("ASAN_OPTIONS"); asan != nullptr) {
    env.emplace_back("ASAN_OPTIONS", std::string(asan) + ":detect_leaks=0");
  }
  expect_ctrl_c_to_leave_nothing({"--fault", "all:rename:delay=0..5"}, env);
}

// A listener that leaves a process running in a session of its own, out of the tree that
// the clean-up ends: that process goes too.
TEST(ExploreInterrupt, CtrlCEndsWhatAListenerLeftOutOfItsTree) {
  expect_ctrl_c_to_leave_nothing({}, {}, MORV_LEAVING_LAUNCHER_SCRIPT);
}

// The same with each product child behind a launcher script that runs the real program as its
// child (here gated_product, whose listener ignores the stop and never ends by itself): the
// clean-up must end the real program too, not only the script.
TEST(ExploreInterrupt, CtrlCEndsTheProgramsALauncherScriptStarted) {
  const platform::TempDir homes = platform::TempDir::create();
  const platform::TempDir files = platform::TempDir::create();
  const fs::path markers = files.path() / "markers";
  fs::create_directory(markers);
  WatchedRun explorer(testing::program_command(
      EXPLORE_EXE, {"--trials", "1000", "--jobs", "1", "--morv", GATED_LAUNCHER_SCRIPT},
      {{"TMPDIR", homes.path().string()}, {"GATED_MARKERS", markers.string()}}, {"MORV_FAULT"}));

  // Interrupted while a trial's listener runs behind its script.
  const std::string prefix = homes.path().string() + "/";
  const bool listening = explorer.wait_for(
      [&] { return fs::exists(markers / "listener") && !testing::processes_with_env("KESH_HOME", prefix).empty(); },
      DEADLINE);
  ASSERT_TRUE(listening) << "no listener got under way";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  explorer.signal(SIGINT);

  const std::optional<platform::ExitCheck> end = explorer.wait(DEADLINE);
  ASSERT_TRUE(end) << "the explorer did not end after Ctrl-C";
  EXPECT_EQ(end->signal, SIGINT) << "exit code " << end->code;
  EXPECT_TRUE(testing::processes_gone("KESH_HOME", prefix, 10)) << "a product process outlived the explorer";
  for (const int left : testing::processes_with_env("KESH_HOME", prefix)) ::kill(left, SIGKILL);
  EXPECT_TRUE(fs::is_empty(homes.path())) << "a home was left behind";
}

// SIGTERM while the plot is drawn: the plotting Python, what it started and its table's
// folder go with the explorer, which dies by the signal.
TEST(ExploreInterrupt, ASignalWhileThePlotIsDrawnLeavesNeitherThePlotterNorItsFiles) {
  const platform::TempDir homes = platform::TempDir::create();
  const platform::TempDir files = platform::TempDir::create();
  // A Python that passes the explorer's check, then draws for a minute.
  const fs::path python = files.path() / "python";
  const fs::path started = files.path() / "started";
  platform::write_file(python, "#!/bin/sh\n[ \"$2\" = --check ] && exit 0\ncat >/dev/null\n: > '" +
                                   started.string() + "'\nexec sleep 60\n");
  fs::permissions(python, fs::perms::owner_exec, fs::perm_options::add);
  WatchedRun explorer(testing::program_command(
      EXPLORE_EXE, {"--trials", "1", "--morv", MORV_EXE, "--plot", (files.path() / "x.png").string()},
      {{"TMPDIR", homes.path().string()}, {"SKORREL_PYTHON", python.string()}, {"PLOTTER_OF", homes.path().string()}}));
  ASSERT_TRUE(explorer.wait_for([&] { return fs::exists(started); }, DEADLINE)) << explorer.out();
  explorer.signal(SIGTERM);
  const std::optional<platform::ExitCheck> end = explorer.wait(DEADLINE);
  ASSERT_TRUE(end) << "the explorer did not end after SIGTERM";
  EXPECT_EQ(end->signal, SIGTERM) << "exit code " << end->code;
  EXPECT_TRUE(testing::processes_gone("PLOTTER_OF", homes.path().string(), 10)) << "the plotter outlived the explorer";
  for (const int left : testing::processes_with_env("PLOTTER_OF", homes.path().string())) ::kill(left, SIGKILL);
  EXPECT_TRUE(fs::is_empty(homes.path())) << "the plot's table was left behind";
}

}  // namespace
}  // namespace skorrel::explore
