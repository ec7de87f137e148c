// Tests platform/detail/command_line_win32.cpp: quoting checked against the system's own
// parser, and the environment block rules.

#include "platform/detail/command_line_win32.h"

#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace skorrel::platform::detail {
namespace {

std::vector<std::wstring> split(const std::wstring& line) {
  int count = 0;
  wchar_t** args = ::CommandLineToArgvW(line.c_str(), &count);
  std::vector<std::wstring> result;
  if (args == nullptr) return result;
  for (int i = 0; i < count; ++i) result.emplace_back(args[i]);
  ::LocalFree(args);
  return result;
}

class QuotedArgument : public ::testing::TestWithParam<const wchar_t*> {};

TEST_P(QuotedArgument, RoundTripsThroughCommandLineToArgvW) {
  const std::wstring argument = GetParam();
  const std::optional<std::wstring> line = make_command_line(L"C:\\dir with space\\prog.exe", {argument, L"next"});
  ASSERT_TRUE(line);
  const std::vector<std::wstring> args = split(*line);
  ASSERT_EQ(args.size(), 3u) << *line;
  EXPECT_EQ(args[0], L"C:\\dir with space\\prog.exe");
  EXPECT_EQ(args[1], argument) << *line;
  EXPECT_EQ(args[2], L"next");
}

INSTANTIATE_TEST_SUITE_P(Arguments, QuotedArgument,
                         ::testing::Values(L"plain", L"", L"two words", L"\"", L"\"\"", L"a\"b", L"\\", L"\\\\",
                                           L"a\\", L"a\\\\", L"a b\\", L"a\\\"b", L"a\\\\\"b", L"\\\\server\\share\\",
                                           L"tab\there", L"new\nline", L"v\vtab", L"  ", L"%PATH%", L"^&|<>()",
                                           L"\u00e9\u4e2d\U0001f600"));

TEST(CommandLine, QuotesOnlyWhereNeeded) {
  EXPECT_EQ(make_command_line(L"prog", {L"a", L"b c", L"", L"d\\e"}), L"prog a \"b c\" \"\" d\\e");
  EXPECT_EQ(make_command_line(L"C:\\a b\\p.exe", {}), L"\"C:\\a b\\p.exe\"");
  EXPECT_EQ(make_command_line(L"", {}), L"\"\"");
  EXPECT_EQ(make_command_line(L"a\"b", {}), std::nullopt);
}

TEST(Environment, OverridesAndRemovalsIgnoreCaseLaterWins) {
  const std::vector<std::wstring> inherited = {L"=C:=C:\\work", L"Path=C:\\bin", L"HOME=old", L"Keep=1",
                                               L"DROP=x"};
  const std::vector<std::wstring> result = apply_environment(
      inherited, {L"drop", L"never-there"}, {{L"home", L"new"}, {L"PATH", L"D:\\bin"}, {L"Home", L"newer"}});
  EXPECT_EQ(result, (std::vector<std::wstring>{L"=C:=C:\\work", L"Home=newer", L"Keep=1", L"PATH=D:\\bin"}));
}

TEST(Environment, SortedByNameWithoutRegardToCase) {
  const std::vector<std::wstring> result = apply_environment({L"b=1", L"A=2", L"a_b=3", L"C=4"}, {}, {{L"a0", L""}});
  EXPECT_EQ(result, (std::vector<std::wstring>{L"A=2", L"a0=", L"a_b=3", L"b=1", L"C=4"}));
}

TEST(Environment, BlockEndsWithTwoNuls) {
  EXPECT_EQ(environment_block({}), std::wstring(2, L'\0'));
  EXPECT_EQ(environment_block({L"A=1", L"B="}), std::wstring(L"A=1\0B=\0\0", 8));
}

}  // namespace
}  // namespace skorrel::platform::detail
