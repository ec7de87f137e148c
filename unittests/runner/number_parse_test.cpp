/*
 * Checks the parsing of unsigned 64-bit decimal numbers, with most weight on the edges: signs,
 * stray characters and the largest value. Each table row passes a text to the parser and compares
 * the error, and also the number when one is expected. A separate test fixes the wording of the
 * error texts.
 */
#include "runner/number_parse.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace skorrel {
namespace {

// Each row sets either the value or the error and leaves the other empty. An empty error is itself
// an expectation: the parse must succeed.
struct NumberCase {
  std::string text;
  std::optional<std::uint64_t> value;
  std::optional<NumberError> error;
};

class ParseU64 : public ::testing::TestWithParam<NumberCase> {};

TEST_P(ParseU64, GivesValueOrFirstError) {
  const NumberCase& c = GetParam();
  const ParsedNumber parsed = parse_u64(c.text);
  EXPECT_EQ(parsed.error, c.error);
  // After an error the number is not compared, so the parser promises nothing about it in that
  // case.
  if (c.value) {
    EXPECT_EQ(parsed.value, *c.value);
  }
}

// One leading plus and leading zeros are accepted; a minus, spaces and "0x" are not. Digits are
// judged from left to right: in the last row the 0 after the maximum already overflows, so
// too_large is reported before the "x" is reached.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseU64,
    ::testing::Values(NumberCase{"0", 0, std::nullopt}, NumberCase{"007", 7, std::nullopt},
                      NumberCase{"+4", 4, std::nullopt},
                      NumberCase{"18446744073709551615", 18446744073709551615ULL, std::nullopt},
                      NumberCase{"+18446744073709551615", 18446744073709551615ULL, std::nullopt},
                      NumberCase{"", std::nullopt, NumberError::empty},
                      NumberCase{"+", std::nullopt, NumberError::invalid_digit},
                      NumberCase{"-", std::nullopt, NumberError::invalid_digit},
                      NumberCase{"-1", std::nullopt, NumberError::invalid_digit},
                      NumberCase{"++1", std::nullopt, NumberError::invalid_digit},
                      NumberCase{" 1", std::nullopt, NumberError::invalid_digit},
                      NumberCase{"1 ", std::nullopt, NumberError::invalid_digit},
                      NumberCase{"0x10", std::nullopt, NumberError::invalid_digit},
                      NumberCase{"18446744073709551616", std::nullopt, NumberError::too_large},
                      NumberCase{"99999999999999999999", std::nullopt, NumberError::too_large},
                      // The maximum followed by a bad character: the character is seen before
                      // the overflow it would have caused.
                      NumberCase{"18446744073709551615x", std::nullopt, NumberError::invalid_digit},
                      NumberCase{"184467440737095516150x", std::nullopt, NumberError::too_large}));

TEST(NumberErrorText, NamesEachError) {
  EXPECT_EQ(number_error_text(NumberError::empty), "cannot parse integer from empty string");
  EXPECT_EQ(number_error_text(NumberError::invalid_digit), "invalid digit found in string");
  EXPECT_EQ(number_error_text(NumberError::too_large), "number too large to fit in target type");
}

}  // namespace
}  // namespace skorrel
