/*
 * Exercises the set-up and removal of the throwaway home a race runs the product in. The
 * successful cases read back what set-up wrote below `.claude`, check the settings text for
 * several product paths, and look at the disk after the owner has left its scope. The failure
 * cases hand set-up a directory that is already spoiled; the maker notes its path in a shared
 * variable, so the test can still look for it after the panic.
 */
#include "race/isolated_home.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "failure/panic.h"
#include "platform/file_io.h"
#include "race/product_exe.h"

namespace skorrel {
namespace {

namespace fs = std::filesystem;

TEST(IsolatedHome, WritesBothFilesByteForByte) {
  const IsolatedHome home = setup_isolated_home();
  ASSERT_TRUE(home.path().is_absolute());
  EXPECT_EQ(home.path().parent_path(), platform::system_temp_dir());
  EXPECT_EQ(platform::read_file(home.path() / ".claude" / "LIVE_AGENT_IDS.json"), R"({"ids":[],"last_used":""})");
  EXPECT_EQ(platform::read_file(home.path() / ".claude" / "settings.json"), settings_json_text(PRODUCT_EXE));

  // The recursive walk counts directories as well as files: `.claude` plus its two files gives 3,
  // so a stray extra file would show here.
  std::size_t entries = 0;
  for (const auto& entry : fs::recursive_directory_iterator(home.path())) {
    (void)entry;
    ++entries;
  }
  EXPECT_EQ(entries, 3u) << "only .claude and its two files";
}

TEST(IsolatedHome, SettingsTextFollowsTheTemplate) {
  struct Case {
    const char* product;
    const char* expected;
  };
  const Case cases[] = {
      {"/opt/morv", R"({"env":{"MORV":"/opt/morv","LIVE":"/opt/morv live"},"hooks":{}})"},
      {R"(C:\tools\bin\morv.exe)", R"({"env":{"MORV":"C:/tools/bin/morv.exe","LIVE":"C:/tools/bin/morv.exe live"},"hooks":{}})"},
      // A quote in the path is escaped instead of ending the string early.
      {R"(/odd"path/morv)", R"({"env":{"MORV":"/odd\"path/morv","LIVE":"/odd\"path/morv live"},"hooks":{}})"},
      // What JSON allows raw stays as it is: DEL (legal in a Windows file name) and letters
      // beyond ASCII; a quote beside them is still escaped.
      {"/t\x7f\xc3\xa9\"/morv", "{\"env\":{\"MORV\":\"/t\x7f\xc3\xa9\\\"/morv\",\"LIVE\":\"/t\x7f\xc3\xa9\\\"/morv live\"},\"hooks\":{}}"},
  };
  for (const Case& c : cases) EXPECT_EQ(settings_json_text(c.product), c.expected) << c.product;
}

TEST(IsolatedHome, RemovedWithEverythingBelowWhenReleased) {
  fs::path path;
  {
    // The inner scope ends the home's life; the path is copied out first because it is checked
    // afterwards.
    const IsolatedHome home = setup_isolated_home();
    path = home.path();
    platform::create_dir_all(path / ".kesh" / "morvery" / "agent");
    platform::write_file(path / ".kesh" / "morvery" / "agent" / "info.json", "{}");
  }
  EXPECT_FALSE(fs::exists(path));
}

TEST(IsolatedHome, EachRunGetsADifferentEmptyHome) {
  const IsolatedHome first = setup_isolated_home();
  // Both homes are alive at once, so the second cannot simply reuse a name the first has given up.
  const IsolatedHome second = setup_isolated_home();
  EXPECT_NE(first.path(), second.path());
}

// The makers below are passed as plain functions and capture nothing, so they report their
// directory here.
fs::path g_failing_dir;

// Homes in which one of the set-up steps must fail, because its target is taken.
platform::TempDir claude_is_a_file() {
  platform::TempDir dir = platform::TempDir::create();
  g_failing_dir = dir.path();
  platform::write_file(dir.path() / ".claude", "not a directory");
  return dir;
}

platform::TempDir settings_is_a_directory() {
  platform::TempDir dir = platform::TempDir::create();
  g_failing_dir = dir.path();
  platform::create_dir_all(dir.path() / ".claude" / "settings.json");
  return dir;
}

platform::TempDir live_ids_is_a_directory() {
  platform::TempDir dir = platform::TempDir::create();
  g_failing_dir = dir.path();
  platform::create_dir_all(dir.path() / ".claude" / "LIVE_AGENT_IDS.json");
  return dir;
}

TEST(IsolatedHome, AFailingStepFailsTheTestAndLeavesNothingBehind) {
  for (auto make_dir : {&claude_is_a_file, &settings_is_a_directory, &live_ids_is_a_directory}) {
    // Cleared each round: a path left from the round before is already gone and would satisfy the
    // last check even if this maker never ran.
    g_failing_dir.clear();
    EXPECT_THROW(setup_isolated_home_in(make_dir), Panic);
    ASSERT_FALSE(g_failing_dir.empty());
    EXPECT_FALSE(fs::exists(g_failing_dir)) << g_failing_dir;
  }
}

}  // namespace
}  // namespace skorrel
