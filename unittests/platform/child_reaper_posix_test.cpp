// The reaper on Linux (platform/child_reaper_posix.cpp): its sweeps never take a child from
// the Child that owns it, and end the unowned children whose environment names the
// directory, the orphans handed to this process among them, and no others; and every unowned
// child at the end. On Windows it has nothing to do.

#include "platform/child_reaper.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <exception>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "platform/temp_dir.h"
#include "test_child.h"
#include "unittests/support/product_processes.h"

namespace skorrel::platform {
namespace {

using testing::test_child;

// How a child's end was seen: "exited N", "killed by ..." or the error of the wait.
std::string end_seen_by(Child& child, bool block) {
  try {
    if (block) {
      const std::int32_t code = child.wait();
      const ExitCheck check = child.try_wait();
      return check.signal ? "killed by " + signal_name(*check.signal) : "exited " + std::to_string(code);
    }
    for (;;) {
      const ExitCheck check = child.try_wait();
      if (check.state == ExitCheck::State::failed) return "failed: " + check.error;
      if (check.state == ExitCheck::State::exited) {
        return check.signal ? "killed by " + signal_name(*check.signal) : "exited " + std::to_string(check.code);
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  } catch (const std::exception& error) {
    return std::string("failed: ") + error.what();
  }
}

struct TreeCase {
  const char* name;
  bool own_process_tree;  // its end seen without reaping it (WNOWAIT), or reaped by the wait
};

void PrintTo(const TreeCase& c, std::ostream* out) { *out << c.name; }

class ReaperBesideChildren : public ::testing::TestWithParam<TreeCase> {};

// Children that end at once, each waited for by its Child (blocking, or polled), while
// another thread sweeps without pause, by both ways of looking, for the directory that
// every child names: a sweep that took one for nobody's would reap it (the Child's wait then
// fails) or kill it.
TEST_P(ReaperBesideChildren, EveryChildReportsItsOwnExitCode) {
  constexpr int CHILDREN = 300;
  const TempDir home = TempDir::create();
  std::atomic<bool> done{false};
  std::atomic<unsigned> sweeps{0};
  std::thread sweeper([&] {
    while (!done.load()) {
      if (sweeps.fetch_add(1) % 2 == 0) {
        end_unowned_children_naming(home.path());
      } else {
        end_unowned_children();
      }
    }
  });
  int wrong = 0;
  for (int i = 0; i < CHILDREN && wrong < 5; ++i) {
    const std::string code = std::to_string(i % 100 + 1);
    Command command = test_child("exit").arg(code);
    command.set_env("HOME", home.path().string());
    command.own_process_tree = GetParam().own_process_tree;
    Child child = Child::spawn(command);
    const std::string end = end_seen_by(child, i % 2 == 0);
    if (end != "exited " + code) {
      ++wrong;
      ADD_FAILURE() << "child " << i << ": " << end << ", not exited " << code;
    }
  }
  done.store(true);
  sweeper.join();
  EXPECT_GT(sweeps.load(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Children, ReaperBesideChildren,
                         ::testing::Values(TreeCase{"plain", false}, TreeCase{"own_tree", true}),
                         [](const ::testing::TestParamInfo<TreeCase>& info) { return std::string(info.param.name); });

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
