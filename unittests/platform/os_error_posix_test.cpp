/*
 * Checks that on POSIX describe_os_error gives the same text as strerror for three common codes.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/os_error.h"

namespace skorrel::platform {
namespace {

TEST(OsErrorPosix, DescriptionIsStrerror) {
  for (const int code : {EACCES, ENOENT, EPIPE}) EXPECT_EQ(describe_os_error(code), std::strerror(code));
}

}  // namespace
}  // namespace skorrel::platform
