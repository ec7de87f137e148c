#include "platform/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/os_error.h"
#include "unittests/support/scoped_env.h"

namespace skorrel::platform {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;

void touch(const fs::path& path) { std::ofstream(path) << "x"; }

TEST(TempDir, UniqueOwnerOnlyDirectoriesUnderSystemTemp) {
  const TempDir first = TempDir::create();
  const TempDir second = TempDir::create();
  EXPECT_NE(first.path(), second.path());
  for (const TempDir* dir : {&first, &second}) {
    EXPECT_TRUE(dir->path().is_absolute());
    EXPECT_TRUE(fs::is_directory(dir->path()));
    EXPECT_TRUE(fs::is_empty(dir->path()));
    EXPECT_EQ(dir->path().parent_path(), system_temp_dir());
    EXPECT_EQ(fs::status(dir->path()).permissions() & fs::perms::all, fs::perms::owner_all);
  }
}

TEST(TempDir, ReleaseRemovesEverythingBelow) {
  fs::path kept;
  {
    const TempDir dir = TempDir::create();
    kept = dir.path();
    fs::create_directories(kept / "a" / "b");
    touch(kept / "a" / "b" / "file");
    touch(kept / "top");
    fs::create_symlink(kept / "top", kept / "link");
  }
  EXPECT_FALSE(fs::exists(kept));
}

TEST(TempDir, MovedDirectoryRemovedOnceByItsLastOwner) {
  std::optional<TempDir> source(TempDir::create());
  const fs::path path = source->path();
  TempDir target = std::move(*source);
  source.reset();  // a moved-from owner must not remove the directory
  EXPECT_EQ(target.path(), path);
  EXPECT_TRUE(fs::is_directory(path));

  TempDir other = TempDir::create();
  const fs::path other_path = other.path();
  other = std::move(target);  // the directory other held is released here
  EXPECT_FALSE(fs::exists(other_path));
  EXPECT_TRUE(fs::is_directory(path));
}

TEST(TempDir, UsesAbsoluteTmpdirOnly) {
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

TEST(TempDir, CreateFailureIsOsError) {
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
