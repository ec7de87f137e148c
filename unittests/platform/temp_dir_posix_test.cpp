/*
 * Tests on a POSIX system how TempDir and system_temp_dir treat permissions, symbolic links,
 * TMPDIR and a parent that does not exist. The directories come from TempDir::create and are
 * removed when their TempDir goes out of scope, so an object's block decides when its directory
 * vanishes. The tests that change TMPDIR do it through a ScopedEnv, which must be in place before
 * create or system_temp_dir is called.
 */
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
  // The mask keeps the nine rwx bits and drops set-id and sticky bits, so the comparison is with
  // 0700 exactly.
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

// A relative TMPDIR is the one its user meant, in the working directory: made absolute there,
// not put aside for /tmp.
TEST(TempDirPosix, UsesTmpdirARelativeOneAgainstTheWorkingDirectory) {
  const TempDir base = TempDir::create();
  const fs::path relative = fs::relative(base.path(), fs::current_path());
  ASSERT_TRUE(relative.is_relative()) << relative;
  for (const fs::path& tmpdir : {base.path(), relative}) {
    ScopedEnv set("TMPDIR", tmpdir.string());
    // Joining an absolute path with / yields that path alone, so one expectation serves both
    // turns: base.path() stays as it is, the relative one is put behind the working directory.
    EXPECT_EQ(system_temp_dir(), fs::current_path() / tmpdir) << "TMPDIR=" << tmpdir;
    const TempDir inside = TempDir::create();
    EXPECT_TRUE(inside.path().is_absolute()) << inside.path();
    // Compares the directories, not their spelling: the path built from the relative TMPDIR may
    // still hold ".." parts that base.path() lacks.
    EXPECT_TRUE(fs::equivalent(inside.path().parent_path(), base.path())) << "TMPDIR=" << tmpdir;
  }
  ScopedEnv empty("TMPDIR", std::string());
  EXPECT_EQ(system_temp_dir(), fs::path("/tmp"));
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
