// What the reaper's sweeps end on Linux (platform/child_reaper_posix.cpp): the unowned
// children whose environment names the directory, the orphans handed to this process among
// them, and no others; and every unowned child at the end.

#include "platform/child_reaper.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/temp_dir.h"
#include "test_child.h"
#include "unittests/support/product_processes.h"

namespace skorrel::platform {
namespace {

using testing::test_child;

constexpr const char* MARK = "SKORREL_T_REAPER_HOME";

// Ends whatever a failed test left with its mark below `dir`, however the test ended.
struct MarkedProcesses {
  std::string dir;
  ~MarkedProcesses() {
    for (const int pid : testing::processes_with_env(MARK, dir)) ::kill(pid, SIGKILL);
  }
  std::vector<int> running() const {
    std::vector<int> pids = testing::processes_with_env(MARK, dir);
    std::sort(pids.begin(), pids.end());
    return pids;
  }
};

Child marked_child(const std::string& mode, const std::string& value) {
  Command command = test_child(mode).arg("30");
  command.set_env(MARK, value);
  command.stdout_mode = Stdio::null;
  return Child::spawn(command);
}

TEST(ReaperPosix, EndsTheUnownedChildrenThatNameTheDirectoryAndThenAllOthersButNoOwnedOne) {
  if (!testing::process_scan_available()) GTEST_SKIP() << "needs the process scan";
  become_child_reaper();
  const TempDir dir = TempDir::create();
  const MarkedProcesses marked{dir.path().string()};
  const std::string home = (dir.path() / "home").string();

  // Let go while running: nobody's.
  const auto released = [](Child child) { return static_cast<int>(child.id()); };
  released(marked_child("sleep", home));
  released(marked_child("sleep", home + "/.kesh"));
  // A path that begins like the home's but is another directory.
  const int beside = released(marked_child("sleep", home + "-other"));
  // Its child is handed to this process once it has ended, as a process that has left a
  // product's tree is when the tree is ended.
  {
    Child parent = marked_child("orphan", home);
    ASSERT_EQ(parent.wait(), 0);
  }
  // Owned, and naming the home: left alone.
  Child owned = marked_child("sleep", home);
  // Ended but never waited for by its Child: a zombie, which any sweep collects.
  int zombie = 0;
  {
    Child child = Child::spawn(test_child("exit").arg("0"));
    zombie = static_cast<int>(child.id());
    siginfo_t info{};
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(zombie), &info, WEXITED | WNOWAIT), 0);
  }

  end_unowned_children_naming(dir.path() / "home/");
  std::vector<int> left_alone{beside, static_cast<int>(owned.id())};
  std::sort(left_alone.begin(), left_alone.end());
  EXPECT_EQ(marked.running(), left_alone);
  EXPECT_EQ(::kill(zombie, 0) == -1 ? errno : 0, ESRCH) << "the zombie was not collected";

  end_unowned_children();
  EXPECT_EQ(marked.running(), std::vector<int>{static_cast<int>(owned.id())});
  EXPECT_EQ(owned.try_wait().state, ExitCheck::State::running);
  owned.kill();
  EXPECT_EQ(owned.wait(), -1);
}

}  // namespace
}  // namespace skorrel::platform
