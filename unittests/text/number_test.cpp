/*
 * Runs parse_u64 and parse_unsigned over tables of decimal texts and compares the reported error
 * and, for accepted texts, the value. parse_u64 takes the full 64-bit range and one leading plus,
 * while parse_unsigned gets its maximum and its treatment of the plus from the caller. For a text
 * with several faults the tables fix which one is reported: the first met when reading from left
 * to right.
 */
#include "text/number.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace skorrel::text {
namespace {

struct NumberCase {
  std::string text;
  // Empty for a text that must be refused. The parsed value is then not compared, so these tests
  // promise nothing about it after an error.
  std::optional<std::uint64_t> value;
  std::optional<NumberError> error;
};

class ParseU64 : public ::testing::TestWithParam<NumberCase> {};

TEST_P(ParseU64, GivesValueOrFirstError) {
  const NumberCase& c = GetParam();
  const ParsedNumber parsed = parse_u64(c.text);
  EXPECT_EQ(parsed.error, c.error);
  // This asks whether a value is expected, not whether it is nonzero, so the "0" case is compared
  // too.
  if (c.value) {
    EXPECT_EQ(parsed.value, *c.value);
  }
}

// The limit is 18446744073709551615, which is 2^64 - 1; one more is too_large. In the last case
// the extra 0 is a 21st digit that overflows before the x is reached. A sign with no digits is
// invalid_digit, since empty is kept for a text of no characters.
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
                      NumberCase{"184467440737095516150x", std::nullopt, NumberError::too_large}),
    // The texts hold characters a test name cannot: named by their place in the table.
    [](const ::testing::TestParamInfo<NumberCase>& info) { return "case" + std::to_string(info.index); });

TEST(NumberErrorText, NamesEachError) {
  // The wording is compared exactly, so a changed message must be changed here too.
  EXPECT_EQ(number_error_text(NumberError::empty), "cannot parse integer from empty string");
  EXPECT_EQ(number_error_text(NumberError::invalid_digit), "invalid digit found in string");
  EXPECT_EQ(number_error_text(NumberError::too_large), "number too large to fit in target type");
}

TEST(ParseUnsigned, AMaximumAndNoSignUnlessAsked) {
  struct Case {
    const char* text;
    std::uint64_t max;
    PlusSign plus;
    std::optional<std::uint64_t> value;
    std::optional<NumberError> error;
  };
  // With maximum 5 the text "9" already fails on its first digit, so the limit has to be checked
  // from the start. With maximum 50, "99x" reaches 99 before the letter and is too_large, whereas
  // in "9x9" the 9 still fits and the x decides.
  const Case cases[] = {
      {"60000", 60000, PlusSign::refused, 60000, std::nullopt},
      {"60001", 60000, PlusSign::refused, std::nullopt, NumberError::too_large},
      {"600000", 60000, PlusSign::refused, std::nullopt, NumberError::too_large},
      {"9", 5, PlusSign::refused, std::nullopt, NumberError::too_large},
      {"0", 0, PlusSign::refused, 0, std::nullopt},
      {"1", 0, PlusSign::refused, std::nullopt, NumberError::too_large},
      {"+5", 10, PlusSign::refused, std::nullopt, NumberError::invalid_digit},
      {"+5", 10, PlusSign::allowed, 5, std::nullopt},
      {"-5", 10, PlusSign::allowed, std::nullopt, NumberError::invalid_digit},
      // The first offending character decides: the value is too large before the letter.
      {"99x", 50, PlusSign::refused, std::nullopt, NumberError::too_large},
      {"9x9", 50, PlusSign::refused, std::nullopt, NumberError::invalid_digit},
  };
  for (const Case& c : cases) {
    const ParsedNumber parsed = parse_unsigned(c.text, c.max, c.plus);
    EXPECT_EQ(parsed.error, c.error) << c.text << " max " << c.max;
    if (c.value) {
      EXPECT_EQ(parsed.value, *c.value) << c.text;
    }
  }
}

}  // namespace
}  // namespace skorrel::text
