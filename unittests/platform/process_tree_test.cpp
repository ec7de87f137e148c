// Command::own_process_tree, the same on every system: kill() ends the child with every
// process it started, also once the child itself has ended; releasing it ends nothing. The
// grandchildren of test_child.cpp's "tree" and "orphan" modes hold the child's standard
// output, so the end of that stream shows that they have ended too.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "os_probe.h"
#include "platform/cleanup_registry.h"
#include "platform/process.h"
#include "test_child.h"

namespace skorrel::platform {
namespace {

using testing::finish_or_unblock;
using testing::test_child;

// Longer than finish_or_unblock's bound, so that a grandchild left running fails the test,
// and short enough that it still ends (and lets the blocked read return) in its grace time.
constexpr const char* GRANDCHILD_SECONDS = "35";

struct TreeChild {
  Child child;
  Pipe out;
};

// The child in `mode`, once it has started its own child.
TreeChild start_tree(const char* mode) {
  Command command = test_child(mode).arg(GRANDCHILD_SECONDS);
  command.stdout_mode = Stdio::pipe;
  command.own_process_tree = true;
  Child child = Child::spawn(command);
  Pipe out = std::move(child.take_stdout().value());
  std::string seen;
  char buffer[64];
  while (seen.find('\n') == std::string::npos) {
    const std::size_t got = out.read(buffer, sizeof buffer);
    if (got == 0) break;
    seen.append(buffer, got);
  }
  EXPECT_EQ(seen, "started\n");
  return {std::move(child), std::move(out)};
}

// What is left of the stream once every holder has ended; blocks while one lives.
std::string rest_of(Pipe& out) {
  return finish_or_unblock([] {}, [&] {
    std::string bytes;
    char buffer[256];
    while (const std::size_t got = out.read(buffer, sizeof buffer)) bytes.append(buffer, got);
    return bytes;
  });
}

TEST(ProcessTree, KillEndsTheChildAndWhatItStarted) {
  TreeChild tree = start_tree("tree");
  tree.child.kill();
  EXPECT_EQ(tree.child.wait(), testing::killed_exit_code());
  EXPECT_EQ(rest_of(tree.out), "");
}

TEST(ProcessTree, KillAfterTheChildsEndEndsWhatItLeftRunning) {
  TreeChild tree = start_tree("orphan");
  EXPECT_EQ(tree.child.wait(), 0);
  EXPECT_EQ(tree.child.try_wait().code, 0);
  tree.child.kill();
  EXPECT_EQ(rest_of(tree.out), "");
  EXPECT_EQ(tree.child.wait(), 0) << "the exit code is remembered";
}

// The registry's kill handle (the interrupt clean-up, the explorer's deadline) ends the tree
// too.
TEST(ProcessTree, TheCleanUpEndsTheWholeTree) {
  TreeChild tree = start_tree("tree");
  CleanupRegistry registry(CleanupRegistry::AfterCleanUp::let_callers_on);
  const CleanupToken token = registry.prepare().register_child(tree.child);
  registry.clean_up();
  EXPECT_EQ(rest_of(tree.out), "");
  EXPECT_EQ(tree.child.wait(), testing::killed_exit_code());
}

TEST(ProcessTree, TheCleanUpEndsWhatAChildThatHasEndedLeftRunning) {
  TreeChild tree = start_tree("orphan");
  CleanupRegistry registry(CleanupRegistry::AfterCleanUp::let_callers_on);
  const CleanupToken token = registry.prepare().register_child(tree.child);
  EXPECT_EQ(tree.child.wait(), 0);
  registry.clean_up();
  EXPECT_EQ(rest_of(tree.out), "");
}

TEST(ProcessTree, ExitCodesAreReportedAsWithoutATree) {
  for (const char* code : {"0", "3", "255"}) {
    Command command = test_child("exit").arg(code);
    command.own_process_tree = true;
    Child child = Child::spawn(command);
    EXPECT_EQ(child.wait(), std::stoi(code));
    EXPECT_EQ(child.try_wait().code, std::stoi(code));
    EXPECT_NO_THROW(child.kill());
  }
}

}  // namespace
}  // namespace skorrel::platform
