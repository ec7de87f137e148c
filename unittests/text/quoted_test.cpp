#include "text/quoted.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace skorrel::text {
namespace {

struct QuotedCase {
  // Also used as the generated test name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  std::string input;
  std::string expected;
};

// Shown in test listings instead of the struct's bytes.
void PrintTo(const QuotedCase& c, std::ostream* os) { *os << c.name; }

class QuotedTest : public testing::TestWithParam<QuotedCase> {};

TEST_P(QuotedTest, EscapesExactly) { EXPECT_EQ(text::quoted(GetParam().input), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Cases, QuotedTest,
    testing::Values(
        QuotedCase{"empty", "", R"("")"},
        QuotedCase{"plain_ascii", "hello, world 42", R"("hello, world 42")"},
        QuotedCase{"double_quote", "say \"hi\"", R"("say \"hi\"")"},
        QuotedCase{"backslash", "C:\\dir\\", R"("C:\\dir\\")"},
        QuotedCase{"single_quote_kept", "it's", R"("it's")"},
        QuotedCase{"line_ends_and_tab", "a\nb\r\tc", R"("a\nb\r\tc")"},
        QuotedCase{"nul", std::string("x\0y", 3), R"("x\0y")"},
        QuotedCase{"nul_before_digit", std::string("\0" "1", 2), R"("\01")"},
        QuotedCase{"escape_control", "\x1B[0m", R"("\u{1b}[0m")"},
        QuotedCase{"delete_control", "\x7F", R"("\u{7f}")"},
        QuotedCase{"c1_control", "\xC2\x85", R"("\u{85}")"},
        QuotedCase{"no_break_space", "a\xC2\xA0" "b", R"("a\u{a0}b")"},
        QuotedCase{"zero_width_space", "\xE2\x80\x8B", R"("\u{200b}")"},
        QuotedCase{"combining_acute", "e\xCC\x81", R"("e\u{301}")"},
        QuotedCase{"line_separator", "\xE2\x80\xA8", R"("\u{2028}")"},
        QuotedCase{"byte_order_mark", "\xEF\xBB\xBF", R"("\u{feff}")"},
        QuotedCase{"private_use", "\xEE\x80\x80", R"("\u{e000}")"},
        QuotedCase{"unassigned_max", "\xF4\x8F\xBF\xBF", R"("\u{10ffff}")"},
        QuotedCase{"emoji_and_accent_kept", "\xF0\x9F\x98\x80 caf\xC3\xA9", "\"\xF0\x9F\x98\x80 caf\xC3\xA9\""},
        QuotedCase{"space_kept", " ", R"(" ")"},
        QuotedCase{"ill_formed_input_decoded_lossily", "a\xFF\xF0\x9F\x98" "b",
                   "\"a\xEF\xBF\xBD\xEF\xBF\xBD" "b\""}),
    [](const testing::TestParamInfo<QuotedCase>& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace skorrel::text
