#include "platform/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/os_error.h"
#include "unittests/support/scoped_env.h"

namespace skorrel::platform {
namespace {

namespace fs = std::filesystem;
using skorrel::testing::ScopedEnv;

void touch(const fs::path& path) { std::ofstream(path) << "x"; }

TEST(TempDirPosix, OnlyTheOwnerMayEnter) {
  const TempDir dir = TempDir::create();
  EXPECT_EQ(fs::status(dir.path()).permissions() & fs::perms::all, fs::perms::owner_all);
}

// A link is removed, never followed: what it points to outside stays.
TEST(TempDirPosix, ReleaseRemovesLinksNotTheirTargets) {
  const TempDir outside = TempDir::create();
  touch(outside.path() / "kept");
  fs::path removed;
  {
    const TempDir dir = TempDir::create();
    removed = dir.path();
    touch(dir.path() / "top");
    fs::create_symlink(dir.path() / "top", dir.path() / "link");
    fs::create_directory_symlink(outside.path(), dir.path() / "outside");
  }
  EXPECT_FALSE(fs::exists(removed));
  EXPECT_TRUE(fs::exists(outside.path() / "kept"));
}

TEST(TempDirPosix, UsesAbsoluteTmpdirOnly) {
  const TempDir base = TempDir::create();
  {
    ScopedEnv tmpdir("TMPDIR", base.path().string());
    EXPECT_EQ(system_temp_dir(), base.path());
    const TempDir inside = TempDir::create();
    EXPECT_EQ(inside.path().parent_path(), base.path());
  }
  for (const char* ignored : {"relative/dir", ""}) {
    ScopedEnv tmpdir("TMPDIR", std::string(ignored));
    EXPECT_EQ(system_temp_dir(), fs::path("/tmp")) << "TMPDIR=" << ignored;
  }
  ScopedEnv unset("TMPDIR", std::nullopt);
  EXPECT_EQ(system_temp_dir(), fs::path("/tmp"));
}

TEST(TempDirPosix, CreateFailureIsOsError) {
  ScopedEnv tmpdir("TMPDIR", "/nonexistent-skorrel-dir");
  try {
    (void)TempDir::create();
    FAIL() << "created a directory under a missing parent";
  } catch (const OsError& error) {
    EXPECT_EQ(error.code(), ENOENT);
    EXPECT_NE(std::string(error.what()).find("/nonexistent-skorrel-dir"), std::string::npos);
  }
}

}  // namespace
}  // namespace skorrel::platform
