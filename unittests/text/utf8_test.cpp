/*
 * Tests UTF-8 in both directions: lossy decoding and validation of whole strings, encoding and
 * decoding of single characters, and iteration over the code points of a text. Bad input is not
 * refused but replaced by U+FFFD, and the tests fix how many bytes each replacement covers.
 */
#include "text/utf8.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace skorrel::text {
namespace {

// The three UTF-8 bytes of U+FFFD, kept as a std::string so that the expected values can be joined
// with +.
const std::string FFFD = "\xEF\xBF\xBD";

struct LossyCase {
  const char* name;
  std::string input;
  std::string expected;
};

// Shown in test listings instead of the struct's bytes.
void PrintTo(const LossyCase& c, std::ostream* os) { *os << c.name; }

class DecodeUtf8LossyTest : public testing::TestWithParam<LossyCase> {};

TEST_P(DecodeUtf8LossyTest, ReplacesEachMaximalSubpartOnce) {
  const LossyCase& c = GetParam();
  EXPECT_EQ(decode_utf8_lossy(c.input), c.expected);
  // A text is valid exactly when lossy decoding leaves it unchanged. This also holds for an input
  // that already contains a well-formed U+FFFD, as multibyte_valid does.
  EXPECT_EQ(is_valid_utf8(c.input), c.input == c.expected);
  // The output is always valid, and decoding it again changes nothing.
  EXPECT_TRUE(is_valid_utf8(c.expected));
}

// One replacement covers the longest run that could still begin a well-formed sequence. F0 9F 98
// before "A" is such a run and gives one, but 80 cannot follow E0, so E0 80 AF gives three. The
// length 9 in boundaries_valid is needed because that literal starts with a NUL.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeUtf8LossyTest,
    testing::Values(
        LossyCase{"empty", "", ""},
        LossyCase{"ascii", "plain text\n", "plain text\n"},
        LossyCase{"multibyte_valid", "\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xEF\xBF\xBD",
                  "\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xEF\xBF\xBD"},
        LossyCase{"boundaries_valid", std::string("\x00\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80", 9) +
                                          "\xED\x9F\xBF\xEE\x80\x80\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",
                  std::string("\x00\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80", 9) +
                      "\xED\x9F\xBF\xEE\x80\x80\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
        LossyCase{"lone_continuation", "a\x80" "b", "a" + FFFD + "b"},
        LossyCase{"two_lone_continuations", "\x80\xBF", FFFD + FFFD},
        LossyCase{"truncated_4_byte_before_ascii", "\xF0\x9F\x98" "A", FFFD + "A"},
        LossyCase{"truncated_3_byte_at_end", "x\xE2\x82", "x" + FFFD},
        LossyCase{"truncated_before_lead", "\xC3\xC3\xA9", FFFD + "\xC3\xA9"},
        LossyCase{"overlong_2_byte", "\xC0\x80", FFFD + FFFD},
        LossyCase{"overlong_3_byte", "\xE0\x80\xAF", FFFD + FFFD + FFFD},
        LossyCase{"overlong_4_byte", "\xF0\x8F\xBF\xBF", FFFD + FFFD + FFFD + FFFD},
        LossyCase{"surrogate", "\xED\xA0\x80", FFFD + FFFD + FFFD},
        LossyCase{"beyond_10ffff", "\xF4\x90\x80\x80", FFFD + FFFD + FFFD + FFFD},
        LossyCase{"lead_f5", "\xF5\x80", FFFD + FFFD},
        LossyCase{"byte_ff", "\xFF", FFFD},
        // Longer than a machine word, so that ASCII runs are skipped a word at a time.
        LossyCase{"invalid_after_a_word_of_ascii", "abcdefgh\x80ijklmnop", "abcdefgh" + FFFD + "ijklmnop"},
        LossyCase{"invalid_inside_the_second_word", "abcdefghij\xFFklmnopqrstu", "abcdefghij" + FFFD + "klmnopqrstu"},
        LossyCase{"character_across_words", "abcdefg\xC3\xA9hijklmnopq\xE2\x82", "abcdefg\xC3\xA9hijklmnopq" + FFFD},
        // The example of the Unicode Standard, section 3.9 (U+FFFD substitution).
        LossyCase{"unicode_standard_example", "a\xF1\x80\x80\xE1\x80\xC2" "b\x80" "c\x80\xBF" "d",
                  "a" + FFFD + FFFD + FFFD + "b" + FFFD + "c" + FFFD + FFFD + "d"}),
    [](const testing::TestParamInfo<LossyCase>& param_info) { return std::string(param_info.param.name); });

TEST(AppendUtf8Test, EveryScalarValueRoundTrips) {
  std::string encoded;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    // Surrogates are not scalar values and would come back as U+FFFD; the next test covers them.
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    // The buffer must hold just this character, since its size is compared with the decoded length
    // below.
    encoded.clear();
    append_utf8(encoded, c);
    const DecodedChar decoded = decode_first(encoded);
    // ASSERT ends the test at the first mismatch; over a million values are tried, and EXPECT
    // could print a failure for each.
    ASSERT_TRUE(decoded.valid) << std::hex << static_cast<unsigned>(c);
    ASSERT_EQ(decoded.code_point, c);
    ASSERT_EQ(decoded.length, encoded.size());
  }
}

TEST(AppendUtf8Test, NonScalarValuesBecomeReplacementCharacter) {
  // Both ends of the surrogate range, the first value past Unicode and the largest char32_t.
  for (const char32_t c : {char32_t{0xD800}, char32_t{0xDFFF}, char32_t{0x110000}, char32_t{0xFFFFFFFF}}) {
    std::string out;
    append_utf8(out, c);
    EXPECT_EQ(out, FFFD) << std::hex << static_cast<unsigned>(c);
  }
}

TEST(DecodeFirstTest, EmptyInputTakesNothing) {
  const DecodedChar decoded = decode_first("");
  EXPECT_FALSE(decoded.valid);
  // A loop that advances by length would stand still here, so it has to test for the end of its
  // input first.
  EXPECT_EQ(decoded.length, 0u);
}

TEST(CodePointsTest, YieldsCodePointsWithOffsetsAndReplacesBadSequences) {
  // The characters take 1, 2 and 4 bytes, then the cut-off E2 82 takes 2 as one bad sequence,
  // which puts b at offset 9.
  const std::string_view text = "a\xC3\xA9\xF0\x9F\x98\x80\xE2\x82" "b";
  std::vector<char32_t> code_points;
  std::vector<std::size_t> offsets;
  std::vector<bool> valid;
  // Each CodePoints here is a temporary, so the loop relies on an iterator outliving the object
  // that made it and on comparing iterators from separate objects over the same text.
  for (auto it = CodePoints(text).begin(); it != CodePoints(text).end(); ++it) {
    code_points.push_back(*it);
    offsets.push_back(it.offset());
    valid.push_back(it.valid());
  }
  EXPECT_EQ(code_points, (std::vector<char32_t>{U'a', 0xE9, 0x1F600, REPLACEMENT_CHARACTER, U'b'}));
  EXPECT_EQ(offsets, (std::vector<std::size_t>{0, 1, 3, 7, 9}));
  // The flag is what tells a replaced sequence from a U+FFFD that was really in the text.
  EXPECT_EQ(valid, (std::vector<bool>{true, true, true, false, true}));
}

TEST(CodePointsTest, EmptyTextHasNoCodePoints) {
  const CodePoints empty("");
  EXPECT_EQ(empty.begin(), empty.end());
}

}  // namespace
}  // namespace skorrel::text
