// The explorer against listeners that leave a `sleep` running in a session of its own, out
// of the tree a trial ends: no such process outlives the run, whether a trial can tell it for
// its own or not.

#include <signal.h>

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "race/scenario.h"
#include "text/occurrences.h"
#include "unittests/explore/explorer_run.h"
#include "unittests/support/product_processes.h"

namespace skorrel::explore {
namespace {

// The processes whose environment has a variable `name` with a value below the run's homes
// directory, which are ended here, whatever the test finds.
std::vector<int> left_by(const testing::ExplorerRun& run, std::string_view name) {
  const std::vector<int> left = testing::processes_with_env(name, run.homes.path().string());
  for (const int pid : left) ::kill(pid, SIGKILL);
  return left;
}

// The sleep holds the listener's output, so every trial fails for it, as it should; the
// trial ends it by the home in its environment.
TEST(ExploreSlow, NoProcessThatLeftAListenersTreeOutlivesTheRun) {
  if (!testing::process_scan_available()) GTEST_SKIP() << "needs the process scan";
  const testing::ExplorerRun run(
      "", {"--trials", "2", "--jobs", "2", "--seed", "1", "--morv", MORV_LEAVING_ON_OUTPUT_LAUNCHER_SCRIPT});
  EXPECT_EQ(left_by(run, "KESH_HOME"), std::vector<int>{}) << "a process that left a listener's tree outlived the run";
  EXPECT_EQ(run.result.status, 1) << run.result.out << run.result.err;
  EXPECT_EQ(text::count_occurrences(run.result.out, LISTENER_OUTPUT_HELD), 2u) << run.result.out;
  run.expect_nothing_left();
}

// Without the home in its environment no trial can tell the sleep for its own: it runs until
// the end of the run, no longer. Found by the TMPDIR it inherited from the explorer.
TEST(Explore, AProcessLeftWithoutItsHomeInItsEnvironmentEndsWithTheRun) {
  if (!testing::process_scan_available()) GTEST_SKIP() << "needs the process scan";
  const testing::ExplorerRun run(
      "", {"--trials", "4", "--jobs", "2", "--seed", "1", "--morv", MORV_LEAVING_WITHOUT_HOME_LAUNCHER_SCRIPT});
  EXPECT_EQ(left_by(run, "TMPDIR"), std::vector<int>{}) << "a process that left a listener's tree outlived the run";
  EXPECT_EQ(run.result.status, 0) << run.result.out << run.result.err;
  run.expect_nothing_left();
}

}  // namespace
}  // namespace skorrel::explore
