// Tests platform/console_win32.cpp and the console half of platform/terminal_info_win32.cpp.
// Under ctest the standard handles are pipes, not a console: the console calls fail and
// their fallbacks apply.

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/console.h"
#include "platform/terminal_info.h"

namespace skorrel::platform {
namespace {

TEST(ConsoleWin32, WithoutAConsoleNothingIsATerminalAndAttributesFallBack) {
  DWORD mode = 0;
  if (::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode)) GTEST_SKIP() << "standard output is a console";
  EXPECT_FALSE(stdout_is_terminal());
  EXPECT_TRUE(has_console_attributes());
  EXPECT_EQ(console_attributes(), std::nullopt);
  // Has no effect, and must not fail either.
  set_console_attributes(0x0C);
}

// Where a console exists (an interactive run, not ctest's), the attributes set are the
// attributes read back.
TEST(ConsoleWin32, AttributesRoundTripOnARealConsole) {
  const std::optional<std::uint16_t> before = console_attributes();
  if (!before) GTEST_SKIP() << "standard output is not a console";
  set_console_attributes(0x1E);
  EXPECT_EQ(console_attributes(), std::optional<std::uint16_t>(0x1E));
  set_console_attributes(*before);
}

}  // namespace
}  // namespace skorrel::platform
