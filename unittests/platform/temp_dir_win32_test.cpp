// Tests platform/temp_dir_win32.cpp, platform/file_io_win32.cpp and
// platform/os_error_win32.cpp.

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "platform/file_io.h"
#include "platform/os_error.h"
#include "platform/temp_dir.h"

namespace skorrel::platform {
namespace {

namespace fs = std::filesystem;

TEST(TempDirWin32, UniqueDirectoriesDirectlyUnderGetTempPath) {
  wchar_t buffer[MAX_PATH + 1];
  const DWORD length = ::GetTempPathW(MAX_PATH + 1, buffer);
  ASSERT_GT(length, 0u);
  std::wstring expected(buffer, length);
  if (expected.size() > 3 && expected.back() == L'\\') expected.pop_back();
  EXPECT_EQ(system_temp_dir(), fs::path(expected));

  std::set<fs::path> seen;
  for (int i = 0; i < 5; ++i) {
    TempDir dir = TempDir::create();
    EXPECT_TRUE(dir.path().is_absolute());
    EXPECT_EQ(dir.path().parent_path(), system_temp_dir());
    EXPECT_TRUE(fs::is_empty(dir.path()));
    // Each directory is gone by the next turn, but its path stays in the set, so a name that is
    // used again fails here too.
    EXPECT_TRUE(seen.insert(dir.path()).second);
  }
}

// A file some process still holds open without delete sharing stops the removal; the
// release must pass all the same.
TEST(TempDirWin32, RemovalOfAnOpenFileIsIgnored) {
  fs::path path;
  HANDLE held = INVALID_HANDLE_VALUE;
  {
    TempDir dir = TempDir::create();
    path = dir.path();
    write_file(path / "held", "x");
    // Share mode 0 refuses other opens of the file, for deletion as well, until this handle is
    // closed.
    held = ::CreateFileW((path / "held").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
  }
  // Shows that the open handle really stopped the removal; otherwise the test would pass without
  // having met the failure.
  EXPECT_TRUE(fs::exists(path / "held"));
  ::CloseHandle(held);
  // No owner is left to remove the directory, so the test does it once the handle is closed. With
  // an error_code, remove_all reports a failure there instead of throwing.
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

TEST(FileIoWin32, RoundTripAndParents) {
  TempDir dir = TempDir::create();
  const fs::path nested = dir.path() / ".kesh" / "morvery" / "agent";
  create_dir_all(nested);
  // Directories that exist already are no error.
  create_dir_all(nested);
  // The length is given because the bytes hold a NUL, where a plain C string would end after "a".
  // The line ending and the 0xFF byte would show any translation of the text on its way to the
  // disk and back.
  const std::string bytes("a\0b\r\n\xff", 6);
  write_file(nested / "info.json", bytes);
  EXPECT_EQ(read_file(nested / "info.json"), bytes);
  // Two bytes replace six: without truncation the last four of the old content would remain.
  write_file(nested / "info.json", "{}");
  EXPECT_EQ(read_file(nested / "info.json"), "{}");
}

TEST(FileIoWin32, ErrorsCarryTheSystemsTextAndCode) {
  TempDir dir = TempDir::create();
  const fs::path missing = dir.path() / "missing";
  try {
    (void)read_file(missing);
    FAIL() << "read a missing file";
  } catch (const OsError& error) {
    EXPECT_EQ(error.code(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(std::string(error.what()), "read file " + missing.string() + ": " +
                                             describe_os_error(ERROR_FILE_NOT_FOUND) + " (os error 2)");
  }
  write_file(dir.path() / "plain", "x");
  EXPECT_THROW(create_dir_all(dir.path() / "plain"), OsError);
}

TEST(OsErrorWin32, DescriptionsAreOneLineOfSystemText) {
  const std::string text = describe_os_error(ERROR_ACCESS_DENIED);
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
  ::SetLastError(ERROR_BROKEN_PIPE);
  // Read directly after SetLastError, because other system calls in between could replace the
  // thread's last error.
  EXPECT_EQ(last_os_error(), ERROR_BROKEN_PIPE);
  EXPECT_EQ(describe_os_error(0x2FFFFFFF).rfind("Unknown error ", 0), 0u);
}

}  // namespace
}  // namespace skorrel::platform
