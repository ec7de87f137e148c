/*
 * Tests CleanupRegistry on real child processes and directories. A registration is made through
 * prepare() and lasts as long as the CleanupToken it returns; clean_up() ends the children and
 * removes the directories still registered at that moment. Later registrations are cleaned up on
 * the spot, and a registry built with a pointer to another is covered by that one's clean-up too.
 */
#include "platform/cleanup_registry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <utility>
#include <vector>

#include "platform/file_io.h"
#include "platform/process.h"
#include "platform/temp_dir.h"

namespace skorrel::platform {
namespace {

namespace fs = std::filesystem;

// Runs far longer than any test; ended by the clean-up or by the fixture.
class Sleeper {
 public:
  Sleeper() : child_(Child::spawn(Command("sleep").arg("300"))) {}
  Sleeper(const Sleeper&) = delete;
  Sleeper& operator=(const Sleeper&) = delete;
  // Ends the process even if the test stopped early, and waits so that it is collected. The error
  // is swallowed because an exception leaving a destructor would terminate the test program.
  ~Sleeper() {
    try {
      child_.kill();
      child_.wait();
    } catch (const OsError&) {
    }
  }
  Child& child() { return child_; }
  // Asks without blocking, so a sleeper that was wrongly left alive fails the test at once and
  // does not hold it up for 300 seconds.
  bool running() { return child_.try_wait().state == ExitCheck::State::running; }

 private:
  Child child_;
};

TEST(CleanupRegistry, EndsAndRemovesOnlyWhatIsRegistered) {
  CleanupRegistry registry(CleanupRegistry::AfterCleanUp::let_callers_on);
  Sleeper registered;
  Sleeper released;
  Sleeper never_registered;
  const TempDir registered_dir = TempDir::create();
  const TempDir released_dir = TempDir::create();
  write_file(registered_dir.path() / "file", "x");
  write_file(released_dir.path() / "file", "x");

  // Declared after the registry, so the tokens are destroyed, and unregister, while it still
  // exists.
  std::vector<CleanupToken> held;
  held.push_back(registry.prepare().register_child(registered.child()));
  held.push_back(registry.prepare().register_directory(registered_dir.path()));
  // The token is not kept, so it dies at the end of this statement and the child is unregistered
  // again before the clean-up. The directory below is let go in the same way, at the end of its
  // block.
  registry.prepare().register_child(released.child());
  { const CleanupToken gone = registry.prepare().register_directory(released_dir.path()); }

  registry.clean_up();

  // The clean-up returns once its children have ended, so they read as ended at once.
  const ExitCheck ended = registered.child().try_wait();
  EXPECT_EQ(ended.state, ExitCheck::State::exited);
  // A code of -1 stands for an end by signal; a sleep that had run out by itself would report 0.
  EXPECT_EQ(ended.code, -1) << "not ended by a signal";
  EXPECT_TRUE(released.running());
  EXPECT_TRUE(never_registered.running());
  EXPECT_FALSE(fs::exists(registered_dir.path()));
  EXPECT_TRUE(fs::exists(released_dir.path() / "file"));
}

TEST(CleanupRegistry, WhatIsRegisteredAfterTheCleanUpGoesAtOnce) {
  CleanupRegistry registry(CleanupRegistry::AfterCleanUp::let_callers_on);
  registry.clean_up();
  Sleeper late;
  const TempDir late_dir = TempDir::create();
  const CleanupToken child_token = registry.prepare().register_child(late.child());
  const CleanupToken dir_token = registry.prepare().register_directory(late_dir.path());
  // No second clean_up() is called: registering with a closed registry is what ends the child and
  // removes the directory.
  EXPECT_FALSE(late.running());
  EXPECT_FALSE(fs::exists(late_dir.path()));
}

// A registry inside another ends only what it holds; the enclosing one ends that too, also
// for a registry made inside it once its clean-up has begun.
TEST(CleanupRegistry, AnInnerRegistryIsEndedByItsOwnCleanUpOrTheEnclosingOne) {
  CleanupRegistry outer(CleanupRegistry::AfterCleanUp::let_callers_on);
  Sleeper in_outer;
  Sleeper in_first;
  Sleeper in_second;
  const TempDir second_dir = TempDir::create();
  std::vector<CleanupToken> held;
  held.push_back(outer.prepare().register_child(in_outer.child()));
  {
    CleanupRegistry first(CleanupRegistry::AfterCleanUp::let_callers_on, &outer);
    held.push_back(first.prepare().register_child(in_first.child()));
    first.clean_up();
    EXPECT_FALSE(in_first.running());
    EXPECT_TRUE(in_outer.running());
    // Drops the token from the inner registry while that registry still exists, since the vector
    // outlives this block.
    held.pop_back();
  }
  CleanupRegistry second(CleanupRegistry::AfterCleanUp::let_callers_on, &outer);
  held.push_back(second.prepare().register_child(in_second.child()));
  held.push_back(second.prepare().register_directory(second_dir.path()));

  outer.clean_up();

  EXPECT_FALSE(in_outer.running());
  EXPECT_FALSE(in_second.running());
  EXPECT_FALSE(fs::exists(second_dir.path()));
  // The second registry is declared after the vector and so destroyed before it; its tokens have
  // to go here, while it is still there.
  held.clear();  // unregistering from a closed registry goes on, as its rule says

  CleanupRegistry late(CleanupRegistry::AfterCleanUp::let_callers_on, &outer);
  Sleeper in_late;
  const CleanupToken late_token = late.prepare().register_child(in_late.child());
  // Neither the late registry nor the outer one is cleaned up again; the outer's earlier clean-up
  // is enough to end this child as it is registered.
  EXPECT_FALSE(in_late.running());
}

}  // namespace
}  // namespace skorrel::platform
