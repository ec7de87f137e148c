#include "morv/file_util.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include "morv/system.h"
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

// A listener announcing a new session replaces info.json while others may be reading it.
// Windows refuses to replace a file held open; the write waits for the reader instead of
// failing, and the reader reads the old text whole.
TEST(FileUtilTest, AtomicWriteWaitsForAReaderHoldingTheTarget) {
  const skorrel::platform::TempDir scratch = skorrel::platform::TempDir::create();
  const fs::path target = scratch.path() / "info.json";
  write_file(target, "old");
  std::FILE* reader = open_for_reading(target);
  ASSERT_NE(reader, nullptr);
  std::future<void> written = std::async(std::launch::async, [&] {
    write_file_atomically(target, "new", scratch.path());
  });
  // Long enough for the write to meet the held file where the system refuses to replace it.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  char held[8] = {};
  const std::size_t got = std::fread(held, 1, sizeof held, reader);
  std::fclose(reader);
  EXPECT_EQ(std::string(held, got), "old");
  EXPECT_NO_THROW(written.get());
  EXPECT_EQ(read_file(target), "new");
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
