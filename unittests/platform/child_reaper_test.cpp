// The reaper's promise on every system (platform/child_reaper.h): a sweep never takes a
// child from the Child that owns it.

#include "platform/child_reaper.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <ostream>
#include <string>
#include <thread>

#include "platform/process.h"
#include "test_child.h"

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
// another thread sweeps without pause: a sweep that took one for nobody's would reap it
// (the Child's wait then fails) or kill it.
TEST_P(ReaperBesideChildren, EveryChildReportsItsOwnExitCode) {
  constexpr int CHILDREN = 300;
  std::atomic<bool> done{false};
  std::atomic<unsigned> sweeps{0};
  std::thread sweeper([&] {
    while (!done.load()) {
      end_unowned_children();
      sweeps.fetch_add(1);
    }
  });
  int wrong = 0;
  for (int i = 0; i < CHILDREN && wrong < 5; ++i) {
    const std::string code = std::to_string(i % 100 + 1);
    Command command = test_child("exit").arg(code);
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

}  // namespace
}  // namespace skorrel::platform
