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
  ~Sleeper() {
    try {
      child_.kill();
      child_.wait();
    } catch (const OsError&) {
    }
  }
  Child& child() { return child_; }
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

  std::vector<CleanupToken> held;
  held.push_back(registry.prepare().register_child(registered.child()));
  held.push_back(registry.prepare().register_directory(registered_dir.path()));
  registry.prepare().register_child(released.child());
  { const CleanupToken gone = registry.prepare().register_directory(released_dir.path()); }

  registry.clean_up();

  // The clean-up returns once its children have ended, so they read as ended at once.
  const ExitCheck ended = registered.child().try_wait();
  EXPECT_EQ(ended.state, ExitCheck::State::exited);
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
  EXPECT_FALSE(late.running());
  EXPECT_FALSE(fs::exists(late_dir.path()));
}

}  // namespace
}  // namespace skorrel::platform
