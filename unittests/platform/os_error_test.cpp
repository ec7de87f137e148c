#include "platform/os_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace skorrel::platform {
namespace {

TEST(OsError, NamesOperationSystemTextAndCode) {
  const OsError error("open settings", EACCES);
  EXPECT_EQ(error.code(), EACCES);
  EXPECT_EQ(std::string(error.what()),
            std::string("open settings: ") + std::strerror(EACCES) + " (os error " +
                std::to_string(EACCES) + ")");
}

TEST(OsError, DescriptionWithoutCode) {
  const OsError error("write to pipe", "the pipe took no bytes");
  EXPECT_EQ(error.code(), 0);
  EXPECT_STREQ(error.what(), "write to pipe: the pipe took no bytes");
}

TEST(OsError, UnknownCodeStillDescribed) {
  const std::string text = describe_os_error(987654);
  EXPECT_NE(text.find("987654"), std::string::npos) << text;
}

TEST(OsError, LastOsErrorIsErrno) {
  errno = ENOTDIR;
  EXPECT_EQ(last_os_error(), ENOTDIR);
}

}  // namespace
}  // namespace skorrel::platform
