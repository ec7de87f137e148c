/*
 * Checks how OsError builds its message from an operation, a description and a code, and how
 * describe_os_error words a code. Codes come from file_errors, so the expectations fit the system
 * the test runs on.
 */
#include "platform/os_error.h"

#include <gtest/gtest.h>

#include <string>

#include "os_probe.h"

namespace skorrel::platform {
namespace {

TEST(OsError, NamesOperationSystemTextAndCode) {
  const int code = testing::file_errors().missing_file;
  const OsError error("open settings", code);
  EXPECT_EQ(error.code(), code);
  EXPECT_EQ(std::string(error.what()),
            "open settings: " + describe_os_error(code) + " (os error " + std::to_string(code) + ")");
}

TEST(OsError, DescriptionWithoutCode) {
  const OsError error("write to pipe", "the pipe took no bytes");
  // Zero stands for no system code, and the message then has no "(os error ...)" ending.
  EXPECT_EQ(error.code(), 0);
  EXPECT_STREQ(error.what(), "write to pipe: the pipe took no bytes");
}

TEST(OsError, DescriptionsAreOneLine) {
  const testing::FileErrors errors = testing::file_errors();
  for (const int code : {errors.missing_file, errors.is_directory, errors.file_in_the_way}) {
    const std::string text = describe_os_error(code);
    EXPECT_FALSE(text.empty()) << code;
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
  }
}

TEST(OsError, UnknownCodeStillDescribed) {
  const std::string text = describe_os_error(987654);
  // The number itself must appear, so that a code without a system text can still be looked up.
  EXPECT_NE(text.find("987654"), std::string::npos) << text;
}

TEST(OsError, LastOsErrorIsTheThreadsOwn) {
  // Set right before the read, since another system call in between could replace it.
  testing::set_last_os_error(testing::file_errors().file_as_parent);
  EXPECT_EQ(last_os_error(), testing::file_errors().file_as_parent);
}

}  // namespace
}  // namespace skorrel::platform
