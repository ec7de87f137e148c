/*
 * Checks how option descriptions are wrapped, then how the complete help text begins. A table
 * feeds descriptions through the wrapper at width 10 and compares the rows joined by "|", so one
 * string shows every break. The last test needs only the program name and looks at the start of
 * the text and at one word that must be absent.
 */
#include "runner/help_text.h"

#include <gtest/gtest.h>

#include <string>

namespace skorrel {
namespace {

struct WrapCase {
  const char* label;
  std::string description;
  std::string rows;  // joined by "|"
};

class WrapDescription : public ::testing::TestWithParam<WrapCase> {};

TEST_P(WrapDescription, PacksWordsLineByLine) {
  // The width counts the space between words: "aaaa bbbbb" is 4 + 1 + 5 = 10 and stays on one row,
  // while "aaaa bbbbbb" is 11 and breaks.
  EXPECT_EQ(detail::wrap_description(GetParam().description, 10, "|"), GetParam().rows);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WrapDescription,
    ::testing::Values(WrapCase{"empty", "", ""}, WrapCase{"only_space", " \n\t\n ", ""},
                      WrapCase{"fits_exactly", "aaaa bbbbb", "aaaa bbbbb"},
                      WrapCase{"one_over", "aaaa bbbbbb", "aaaa|bbbbbb"},
                      WrapCase{"runs_of_space_collapse", "  a \t  b  ", "a b"},
                      WrapCase{"long_word_alone", "a bbbbbbbbbbbb c", "a|bbbbbbbbbbbb|c"},
                      WrapCase{"lines_kept_apart", "a\nb", "a|b"},
                      WrapCase{"empty_lines_dropped", "a\n\n   \nb", "a|b"},
                      WrapCase{"indented_lines_trimmed", "head:\n      x = y", "head:|x = y"}),
    [](const ::testing::TestParamInfo<WrapCase>& info) { return std::string(info.param.label); });

TEST(HelpText, StartsWithTheUsageOfTheGivenProgram) {
  const std::string help = help_text("prog");
  // Searching backwards from position 0 can match only at the very start, so 0 means the text has
  // this prefix and npos means it does not.
  EXPECT_EQ(help.rfind("Usage: prog [OPTIONS] [FILTERS...]\n\nOptions:\n", 0), 0u);
  EXPECT_EQ(help.find("nocapture"), std::string::npos);  // the hidden spelling stays hidden
}

}  // namespace
}  // namespace skorrel
