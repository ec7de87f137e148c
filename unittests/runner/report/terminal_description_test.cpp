// Tests runner/report/terminal_description.cpp: the built-in mintty description, which
// description a TERM and MSYSCON pair gets, and compiled descriptions. The expansion itself
// has its own tests (unittests/platform/terminfo_expand_test.cpp).

#include "runner/report/terminal_description.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

#include "platform/terminal_info.h"

namespace skorrel {
namespace {

// Colour n becomes 30 + n in the foreground and 40 + n in the background, so cyan, 6, gives 36
// from setaf and 46 from setab.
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
  // has_string and expand must agree on a missing name, and the empty name counts as missing too.
  for (const char* absent : {"sgr", "op", "setf", ""}) {
    EXPECT_FALSE(cygwin->has_string(absent)) << absent;
    EXPECT_EQ(cygwin->expand(absent), std::nullopt) << absent;
  }
}

// Found only where the system has compiled descriptions; the tests that need one skip
// without it.
bool have_xterm() { return platform::load_terminfo("xterm").has_value(); }

// An unset variable is nullopt, which differs from an empty one: under mintty an empty TERM gets
// cygwin, an unset TERM gets nothing. The label becomes part of the test's name, so it must be
// unique and hold only letters, digits and underscores.
struct ChoiceCase {
  const char* label;
  std::optional<std::string_view> term;
  std::optional<std::string_view> msyscon;
  const char* chosen;  // the description's name, or nullptr for none
};

class FindDescriptionTest : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(FindDescriptionTest, ChoosesByTermThenMintty) {
  const ChoiceCase& c = GetParam();
  // Only rows whose TERM is exactly xterm depend on the system's descriptions. The row with an
  // embedded NUL is seven characters long, compares unequal and runs everywhere.
  if (c.term == "xterm" && !have_xterm()) GTEST_SKIP() << "no compiled description for xterm";
  const auto description = find_terminal_description(c.term, c.msyscon);
  if (c.chosen == nullptr) {
    // The streamed name is evaluated only when the check fails, and then the pointer is not null.
    EXPECT_EQ(description, nullptr) << description->name();
  } else {
    // ASSERT leaves the test here on null, before the next line dereferences the pointer.
    ASSERT_NE(description, nullptr);
    EXPECT_EQ(description->name(), c.chosen);
  }
}

// A compiled description wins over mintty; cygwin is chosen only when TERM is set but finds none
// and MSYSCON is exactly mintty.exe, in lower case. The explicit length 7 keeps the bytes after
// the NUL, which a plain C string would drop, leaving a valid xterm.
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
  // Loaded by name directly, so the mintty fallback plays no part in these checks.
  const auto xterm = load_compiled_description("xterm");
  ASSERT_NE(xterm, nullptr);
  EXPECT_EQ(xterm->number("colors"), 8);
  EXPECT_TRUE(xterm->has_string("setaf"));
  EXPECT_TRUE(xterm->has_string("sgr0"));
  // An unknown name is reported as absent by both lookups, false for a string and nullopt for a
  // number.
  EXPECT_FALSE(xterm->has_string("no-such-capability"));
  EXPECT_EQ(xterm->number("no-such-capability"), std::nullopt);
  // Loading a second description leaves the first usable.
  const auto other = load_compiled_description("xterm-256color");
  const std::array<int, 1> green = {2};
  // Expanded while the second description is still held, so state shared between the two would
  // show; green, 2, must still give 32.
  EXPECT_EQ(xterm->expand("setaf", green), "\x1b[32m");
}

}  // namespace
}  // namespace skorrel
