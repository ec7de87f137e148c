// What platform/process_win32.cpp does beyond the common contract (process_test.cpp): the
// command line's limits, environment names without case, and 32-bit exit statuses.

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/process.h"
#include "test_child.h"

namespace skorrel::platform {
namespace {

using testing::run_piped;
using testing::test_child;

TEST(ProcessWin32, ProgramNameWithQuoteIsRefused) {
  EXPECT_THROW(Child::spawn(Command("C:\\a\"b.exe")), OsError);
}

TEST(ProcessWin32, EnvironmentNamesIgnoreCase) {
  ::SetEnvironmentVariableW(L"SKORREL_T_REPLACED", L"old");
  ::SetEnvironmentVariableW(L"SKORREL_T_REMOVED", L"gone?");
  Command command = test_child("env");
  command.arg("SKORREL_T_REPLACED").arg("SKORREL_T_TWICE").arg("SKORREL_T_REMOVED");
  command.set_env("skorrel_t_replaced", "new")
      .set_env("SKORREL_T_TWICE", "first")
      .set_env("Skorrel_T_Twice", "second");
  command.remove_env.push_back("skorrel_t_removed");
  EXPECT_EQ(run_piped(command).out, "new|second|<unset>|");
  ::SetEnvironmentVariableW(L"SKORREL_T_REPLACED", nullptr);
  ::SetEnvironmentVariableW(L"SKORREL_T_REMOVED", nullptr);
}

struct ExitCase {
  std::uint32_t status;
  std::int32_t code;
};

class ExitStatusWin32 : public ::testing::TestWithParam<ExitCase> {};

// Windows statuses are unsigned 32-bit; from 2^31 on they read as negative numbers.
TEST_P(ExitStatusWin32, ReadAsSigned32Bit) {
  EXPECT_EQ(run_piped(test_child("exit").arg(std::to_string(GetParam().status))).code, GetParam().code);
}

INSTANTIATE_TEST_SUITE_P(Statuses, ExitStatusWin32,
                         ::testing::Values(ExitCase{0x7FFFFFFF, 0x7FFFFFFF}, ExitCase{0x80000000u, INT32_MIN},
                                           ExitCase{0xC0000409u, -1073740791}, ExitCase{3221225477u, -1073741819},
                                           ExitCase{0xFFFFFFFFu, -1}));

}  // namespace
}  // namespace skorrel::platform
