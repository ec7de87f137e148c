// The built skorrel (against gated_product, which shows where the race is) interrupted at
// each step of the race: it must end the product processes its test started, remove the
// isolated home and die by the signal, printing nothing beyond what it had printed when the
// signal came.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/temp_dir.h"
#include "unittests/support/product_processes.h"
#include "unittests/support/run_exe.h"
#include "unittests/support/watched_run_posix.h"

namespace skorrel::testing {
namespace {

namespace fs = std::filesystem;

constexpr auto STEP_DEADLINE = std::chrono::seconds(30);

struct InterruptCase {
  const char* name;
  Env env;             // for gated_product
  const char* step;    // the file gated_product leaves at the step to interrupt
  int signal_number;
  // skorrel built against gated_product, or against a launcher script that runs it as its
  // child: the clean-up must end the real program too.
  const char* exe = SKORREL_GATED_PRODUCT_EXE;
};

void PrintTo(const InterruptCase& c, std::ostream* out) { *out << c.name; }

class InterruptedRace : public ::testing::TestWithParam<InterruptCase> {};

TEST_P(InterruptedRace, EndsItsChildrenRemovesItsHomeAndDiesByTheSignal) {
  const InterruptCase& c = GetParam();
  const platform::TempDir temp = platform::TempDir::create();
  const platform::TempDir scratch = platform::TempDir::create();
  const fs::path markers = scratch.path() / "markers";
  fs::create_directory(markers);
  const std::string homes = temp.path().string() + "/";

  Env env = c.env;
  env.emplace_back("TMPDIR", temp.path().string());
  env.emplace_back("GATED_MARKERS", markers.string());
  // A skorrel run; the developer's settings of the runner do not reach it.
  WatchedRun run(program_command(c.exe, {}, env, {"SKORREL_*", "TERM"}));

  const bool reached = run.wait_for([&] { return fs::exists(markers / c.step); }, STEP_DEADLINE);
  ASSERT_TRUE(reached) << "the run never reached the step; report:\n" << run.out() << run.err();
  run.signal(c.signal_number);

  const std::optional<platform::ExitCheck> end = run.wait(STEP_DEADLINE);
  ASSERT_TRUE(end) << "the run did not end";
  EXPECT_EQ(end->signal, c.signal_number) << "expected a death by signal " << c.signal_number << ", got exit code "
                                          << end->code << "; report:\n"
                                          << run.out() << run.err();
  EXPECT_EQ(run.out(), "\nrunning 1 test\n");
  EXPECT_EQ(run.err(), "");

  const bool gone = processes_gone("KESH_HOME", homes, 10);
  EXPECT_TRUE(gone) << "a product process outlived the run";
  for (const int pid : processes_with_env("KESH_HOME", homes)) ::kill(pid, SIGKILL);
  EXPECT_TRUE(fs::is_empty(temp.path())) << "an isolated home was left behind";
}

std::string case_name(const ::testing::TestParamInfo<InterruptCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(
    Steps, InterruptedRace,
    ::testing::Values(
        // The race looks for info.json only after its settle time, by which the signal,
        // sent as soon as the listener is there, has long arrived.
        InterruptCase{"before_info_json", {{"GATED_NO_INFO", "1"}}, "listener", SIGINT},
        InterruptCase{"during_send", {{"GATED_HANG", "send"}}, "send", SIGTERM},
        InterruptCase{"during_delivery_wait", {}, "hook-check", SIGHUP},
        InterruptCase{"during_stop_wait", {}, "stop", SIGINT},
        InterruptCase{"during_stop_wait_terminated", {}, "stop", SIGTERM},
        InterruptCase{"during_send_behind_launcher_script", {{"GATED_HANG", "send"}}, "send", SIGTERM,
                      SKORREL_GATED_LAUNCHER_SCRIPT_EXE},
        InterruptCase{"during_stop_wait_behind_launcher_script", {}, "stop", SIGINT,
                      SKORREL_GATED_LAUNCHER_SCRIPT_EXE},
        // The listener has left a process running in a session of its own, out of the tree
        // the clean-up ends, with the product's environment.
        InterruptCase{"during_stop_wait_with_a_process_left_out_of_the_tree", {}, "stop", SIGINT,
                      SKORREL_GATED_LEAVING_LAUNCHER_SCRIPT_EXE}),
    case_name);

}  // namespace
}  // namespace skorrel::testing
