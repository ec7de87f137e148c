#include "morv/file_util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/temp_dir.h"

namespace morv {
namespace {

namespace fs = std::filesystem;

TEST(FileUtilTest, AtomicWriteReplacesTheTargetAndLeavesNoTemporaryFile) {
  const skorrel::platform::TempDir scratch = skorrel::platform::TempDir::create();
  const fs::path target = scratch.path() / "info.json";
  write_file(target, "old text that is longer");
  write_file_atomically(target, std::string("new\0bytes", 9), scratch.path());
  EXPECT_EQ(read_file(target), std::string("new\0bytes", 9));
  EXPECT_EQ(std::distance(fs::directory_iterator(scratch.path()), fs::directory_iterator()), 1);
}

TEST(FileUtilTest, FailedAtomicWriteLeavesNeitherTargetNorTemporaryFile) {
  const skorrel::platform::TempDir scratch = skorrel::platform::TempDir::create();
  const fs::path target = scratch.path() / "gone" / "info.json";
  EXPECT_THROW(write_file_atomically(target, "x", scratch.path()), fs::filesystem_error);
  EXPECT_TRUE(fs::is_empty(scratch.path()));
}

TEST(FileUtilTest, ErrorsNameThePathAndTheCause) {
  const skorrel::platform::TempDir scratch = skorrel::platform::TempDir::create();
  const fs::path missing = scratch.path() / "missing.txt";
  try {
    read_file(missing);
    FAIL() << "reading a missing file succeeded";
  } catch (const fs::filesystem_error& error) {
    EXPECT_EQ(error.path1(), missing);
    EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory) << error.what();
  }
}

}  // namespace
}  // namespace morv
