// Tests runner/report/terminal_description.cpp: the built-in mintty description, which
// description a TERM and MSYSCON pair gets, and the expansion through the system library
// (platform/terminal_info_posix.cpp).

#include "runner/report/terminal_description.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <memory>
#include <string>

#include "platform/terminal_info.h"

namespace skorrel {
namespace {

TEST(BuiltinCygwinDescriptionTest, HasExactlyItsFourStringsAndEightColours) {
  const auto cygwin = builtin_cygwin_description();
  EXPECT_EQ(cygwin->name(), "cygwin");
  EXPECT_EQ(cygwin->number("colors"), 8);
  EXPECT_EQ(cygwin->number("cols"), std::nullopt);
  const std::array<int, 1> red = {1};
  const std::array<int, 1> cyan = {6};
  EXPECT_EQ(cygwin->expand("setaf", red), "\x1b[31m");
  EXPECT_EQ(cygwin->expand("setaf", cyan), "\x1b[36m");
  EXPECT_EQ(cygwin->expand("setab", cyan), "\x1b[46m");
  EXPECT_EQ(cygwin->expand("sgr0"), "\x1b[0m");
  EXPECT_EQ(cygwin->expand("bold"), "\x1b[1m");
  for (const char* absent : {"sgr", "op", "setf", ""}) {
    EXPECT_FALSE(cygwin->has_string(absent)) << absent;
    EXPECT_EQ(cygwin->expand(absent), std::nullopt) << absent;
  }
}

// Found only where the system has compiled descriptions; the tests that need one skip
// without it.
bool have_xterm() { return platform::load_terminfo("xterm").has_value(); }

struct ChoiceCase {
  const char* label;
  std::optional<std::string_view> term;
  std::optional<std::string_view> msyscon;
  const char* chosen;  // the description's name, or nullptr for none
};

class FindDescriptionTest : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(FindDescriptionTest, ChoosesByTermThenMintty) {
  const ChoiceCase& c = GetParam();
  if (c.term == "xterm" && !have_xterm()) GTEST_SKIP() << "no compiled description for xterm";
  const auto description = find_terminal_description(c.term, c.msyscon);
  if (c.chosen == nullptr) {
    EXPECT_EQ(description, nullptr) << description->name();
  } else {
    ASSERT_NE(description, nullptr);
    EXPECT_EQ(description->name(), c.chosen);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FindDescriptionTest,
    ::testing::Values(ChoiceCase{"known_term", "xterm", std::nullopt, "xterm"},
                      ChoiceCase{"known_term_under_mintty", "xterm", "mintty.exe", "xterm"},
                      ChoiceCase{"unknown_term_under_mintty", "no-such-terminal-here", "mintty.exe", "cygwin"},
                      ChoiceCase{"empty_term_under_mintty", "", "mintty.exe", "cygwin"},
                      ChoiceCase{"unknown_term", "no-such-terminal-here", std::nullopt, nullptr},
                      ChoiceCase{"other_console", "no-such-terminal-here", "cmd.exe", nullptr},
                      ChoiceCase{"mintty_case_matters", "no-such-terminal-here", "MINTTY.EXE", nullptr},
                      ChoiceCase{"no_term_under_mintty", std::nullopt, "mintty.exe", nullptr},
                      ChoiceCase{"no_term", std::nullopt, std::nullopt, nullptr},
                      // Names the library could take for paths or would cut short name nothing.
                      ChoiceCase{"path_like", "../../etc/passwd", std::nullopt, nullptr},
                      ChoiceCase{"embedded_nul", std::string_view("xterm\0x", 7), std::nullopt, nullptr}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(CompiledDescriptionTest, ReadsNumbersAndStrings) {
  if (!have_xterm()) GTEST_SKIP() << "no compiled description for xterm";
  const auto xterm = load_compiled_description("xterm");
  ASSERT_NE(xterm, nullptr);
  EXPECT_EQ(xterm->number("colors"), 8);
  EXPECT_TRUE(xterm->has_string("setaf"));
  EXPECT_TRUE(xterm->has_string("sgr0"));
  EXPECT_FALSE(xterm->has_string("no-such-capability"));
  EXPECT_EQ(xterm->number("no-such-capability"), std::nullopt);
  // Loading a second description leaves the first usable.
  const auto other = load_compiled_description("xterm-256color");
  const std::array<int, 1> green = {2};
  EXPECT_EQ(xterm->expand("setaf", green), "\x1b[32m");
}

struct ExpandCase {
  const char* label;
  std::string_view format;
  std::vector<int> params;
  std::optional<std::string> expanded;
};

class ExpandTerminfoTest : public ::testing::TestWithParam<ExpandCase> {};

// Formats that would make the library read a string parameter are refused rather than fed
// a number where it expects a pointer.
TEST_P(ExpandTerminfoTest, ExpandsNumericFormatsOnly) {
  EXPECT_EQ(platform::expand_terminfo(GetParam().format, GetParam().params), GetParam().expanded);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExpandTerminfoTest,
    ::testing::Values(ExpandCase{"plain", "\x1b[m", {}, "\x1b[m"},
                      ExpandCase{"one_number", "\x1b[3%p1%dm", {5}, "\x1b[35m"},
                      ExpandCase{"missing_is_zero", "%p1%d;%p2%d", {7}, "7;0"},
                      ExpandCase{"ninth", "%p9%d", {1, 2, 3, 4, 5, 6, 7, 8, 9}, "9"},
                      ExpandCase{"arithmetic", "%p1%{8}%-%d", {11}, "3"},
                      ExpandCase{"percent", "100%%", {}, "100%"},
                      ExpandCase{"percent_then_s", "%%s", {}, "%s"},
                      ExpandCase{"string_param", "%p1%s", {1}, std::nullopt},
                      ExpandCase{"formatted_string", "%p1%:-10s", {1}, std::nullopt},
                      ExpandCase{"strlen", "%p1%l%d", {1}, std::nullopt},
                      ExpandCase{"strlen_after_two_colons", "%p1%:-:-l%d", {1}, std::nullopt},
                      ExpandCase{"division", "%p1%{2}%/%d", {7}, "3"},
                      // The smallest int over -1 traps in the terminfo library: refused.
                      ExpandCase{"int_min_over_minus_one", "%p1%p2%/%d", {INT_MIN, -1}, std::nullopt},
                      ExpandCase{"int_min_modulo_minus_one", "%p1%p2%m%d", {INT_MIN, -1}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace skorrel
