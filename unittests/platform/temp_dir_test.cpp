/*
 * Tests the ownership rules of TempDir that hold on every system: create gives a new empty
 * directory directly under system_temp_dir, and the end of its owner removes it with all its
 * contents. A move hands that duty on, so the tests copy the path out first and look at the disk
 * after the owner is gone or has been assigned to.
 */
#include "platform/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "platform/file_io.h"
#include "platform/os_error.h"
#include "unittests/support/scoped_env.h"

namespace skorrel::platform {
namespace {

namespace fs = std::filesystem;

TEST(TempDir, UniqueEmptyDirectoriesUnderSystemTemp) {
  const TempDir first = TempDir::create();
  const TempDir second = TempDir::create();
  EXPECT_NE(first.path(), second.path());
  for (const TempDir* dir : {&first, &second}) {
    EXPECT_TRUE(dir->path().is_absolute());
    EXPECT_TRUE(fs::is_directory(dir->path()));
    EXPECT_TRUE(fs::is_empty(dir->path()));
    EXPECT_EQ(dir->path().parent_path(), system_temp_dir());
  }
}

TEST(TempDir, ReleaseRemovesEverythingBelow) {
  fs::path kept;
  {
    const TempDir dir = TempDir::create();
    kept = dir.path();
    create_dir_all(kept / "a" / "b");
    write_file(kept / "a" / "b" / "file", "x");
    write_file(kept / "top", "x");
  }
  EXPECT_FALSE(fs::exists(kept));
}

TEST(TempDir, MovedDirectoryRemovedOnceByItsLastOwner) {
  // The optional lets the test destroy the moved-from object at a chosen moment, while target
  // still owns the directory.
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

}  // namespace
}  // namespace skorrel::platform
