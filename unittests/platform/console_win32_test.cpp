// Tests platform/console_win32.cpp and the console half of platform/terminal_info_win32.cpp.
// Under ctest the standard handles are pipes, not a console: the console calls fail and
// their fallbacks apply.

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/console.h"
#include "platform/process.h"
#include "platform/terminal_info.h"

namespace skorrel::platform {
namespace {

std::int32_t exit_code_of(const char* mode, const char* arg = nullptr) {
  Command command(PLATFORM_TEST_CHILD);
  command.arg(mode);
  if (arg != nullptr) command.arg(arg);
  command.stdout_mode = Stdio::pipe;
  command.stderr_mode = Stdio::pipe;
  return Child::spawn(command).wait_with_output().code;
}

TEST(ConsoleWin32, FastFailEndsWithStackBufferOverrun) {
  EXPECT_EQ(exit_code_of("fast-fail"), static_cast<std::int32_t>(0xC0000409u));
}

TEST(ConsoleWin32, ExitNowEndsWithTheStatus) { EXPECT_EQ(exit_code_of("exit-now", "42"), 42); }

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
