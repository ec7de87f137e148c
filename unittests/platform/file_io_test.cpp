/*
 * Writes, reads and creates directories in a real temporary folder, then provokes the failures of
 * each operation. Successful calls are checked by reading back the bytes or asking the file
 * system. Failing calls must throw OsError, which goes to expect_os_error with the code that this
 * system uses for the case, so the same tests hold on systems whose codes differ.
 */
#include "platform/file_io.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "os_probe.h"
#include "platform/os_error.h"
#include "platform/temp_dir.h"

namespace skorrel::platform {
namespace {

namespace fs = std::filesystem;

class FileIo : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so no test sees another's files.
  TempDir dir_ = TempDir::create();
};

const testing::FileErrors ERRORS = testing::file_errors();

// The error names the path and carries the system's own text for `code`.
void expect_os_error(const OsError& error, const fs::path& path, int code) {
  const std::string text = error.what();
  EXPECT_EQ(error.code(), code) << text;
  EXPECT_NE(text.find(path.string()), std::string::npos) << text;
  EXPECT_NE(text.find(describe_os_error(code)), std::string::npos) << text;
}

TEST_F(FileIo, RoundTripsBytesExactly) {
  std::string large(1 << 20, '\0');
  // i * 7 alone repeats every 256 bytes; i / 251 shifts the pattern, so byte 0 is 0 and byte 256
  // is 1. A block read twice or out of place then shows.
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7 + i / 251);
  // The same file is rewritten with 0, 6 and 1048580 bytes. The "\r\n" would expose newline
  // translation, and "tail" makes the large size uneven.
  for (const std::string& bytes : {std::string(), std::string("a\0b\r\n\xff", 6), large + "tail"}) {
    const fs::path file = dir_.path() / "data.bin";
    write_file(file, bytes);
    EXPECT_EQ(read_file(file), bytes);
  }
}

TEST_F(FileIo, WriteTruncatesLongerFile) {
  const fs::path file = dir_.path() / "settings.json";
  write_file(file, "a much longer first content");
  // Without truncation the file would read "{}much longer first content".
  write_file(file, "{}");
  EXPECT_EQ(read_file(file), "{}");
}

TEST_F(FileIo, ReadErrorsCarrySystemText) {
  const fs::path missing = dir_.path() / "missing";
  try {
    (void)read_file(missing);
    FAIL() << "read a missing file";
  } catch (const OsError& error) {
    expect_os_error(error, missing, ERRORS.missing_file);
  }
  // Some systems let a directory be opened and fail at the first read, so an error from either
  // step must name the path.
  try {
    (void)read_file(dir_.path());
    FAIL() << "read a directory as a file";
  } catch (const OsError& error) {
    expect_os_error(error, dir_.path(), ERRORS.is_directory);
  }
}

TEST_F(FileIo, WriteIntoMissingDirectoryFails) {
  const fs::path file = dir_.path() / "no" / "file";
  try {
    write_file(file, "x");
    FAIL() << "wrote below a missing directory";
  } catch (const OsError& error) {
    expect_os_error(error, file, ERRORS.missing_parent);
  }
}

TEST_F(FileIo, CreateDirAllMakesParentsAndAcceptsExisting) {
  const fs::path nested = dir_.path() / ".kesh" / "morvery" / "agent";
  create_dir_all(nested);
  EXPECT_TRUE(fs::is_directory(nested));
  create_dir_all(nested);
  // The empty last component gives the path a trailing separator.
  create_dir_all(dir_.path() / "trailing" / "slash" / "");
  EXPECT_TRUE(fs::is_directory(dir_.path() / "trailing" / "slash"));
}

TEST_F(FileIo, CreateDirAllRefusesFileInTheWay) {
  const fs::path file = dir_.path() / "plain";
  write_file(file, "x");
  try {
    create_dir_all(file);
    FAIL() << "accepted a file as a directory";
  } catch (const OsError& error) {
    expect_os_error(error, file, ERRORS.file_in_the_way);
  }
  try {
    // The error must name the directory asked for, not the file that blocks it.
    create_dir_all(file / "below");
    FAIL() << "made a directory below a file";
  } catch (const OsError& error) {
    expect_os_error(error, file / "below", ERRORS.file_as_parent);
  }
}

}  // namespace
}  // namespace skorrel::platform
