// Tests runner/report/shortest_double.cpp.

#include "runner/report/shortest_double.h"

#include <gtest/gtest.h>

#include <charconv>
#include <limits>
#include <string>
#include "unittests/support/case_names.h"

namespace skorrel {
namespace {

// One finite value and the exact text expected for it. NaN could not be a row, because the
// read-back check compares with == and NaN never equals itself.
struct DoubleCase {
  double value;
  std::string expected;
};

class ShortestDoubleTest : public ::testing::TestWithParam<DoubleCase> {};

TEST_P(ShortestDoubleTest, PlainShortestDecimal) {
  const std::string written = shortest_double(GetParam().value);
  EXPECT_EQ(written, GetParam().expected);
  // Rules out exponent notation in either case, and a plus sign anywhere.
  EXPECT_EQ(written.find_first_of("eE+"), std::string::npos);
  // Reads back as the very same number.
  double read_back = -1;
  // from_chars leaves its target alone when parsing fails, so the starting -1, which is no row's
  // value, makes a failed parse show up in the comparison.
  std::from_chars(written.data(), written.data() + written.size(), read_back);
  EXPECT_EQ(read_back, GetParam().value);
}

// The extremes build their zeros by count: 5e-324 has 323 zeros after the point and then the 5,
// while the largest finite double is its 17 digits followed by 292 zeros, 309 digits in all.
INSTANTIATE_TEST_SUITE_P(
    Table, ShortestDoubleTest,
    ::testing::Values(DoubleCase{0.0, "0"}, DoubleCase{2.0, "2"}, DoubleCase{0.012, "0.012"},
                      DoubleCase{3.5172641, "3.5172641"}, DoubleCase{0.1 + 0.2, "0.30000000000000004"},
                      DoubleCase{1234567.891, "1234567.891"}, DoubleCase{-1.5, "-1.5"},
                      // Values to_chars writes with an exponent.
                      DoubleCase{1e-7, "0.0000001"}, DoubleCase{1.25e-10, "0.000000000125"},
                      DoubleCase{-3e-5, "-0.00003"}, DoubleCase{1e21, "1000000000000000000000"},
                      DoubleCase{1.5e22, "15000000000000000000000"}, DoubleCase{123456789012345680000.0, "123456789012345680000"},
                      DoubleCase{5e-324, "0." + std::string(323, '0') + "5"},
                      DoubleCase{1.7976931348623157e308, "17976931348623157" + std::string(292, '0')}),
    skorrel::testing::NumberedCases());

// Compared as text only, since reading NaN back could not be checked with ==.
TEST(ShortestDoubleTest, NonFiniteValuesAreNamed) {
  EXPECT_EQ(shortest_double(std::numeric_limits<double>::quiet_NaN()), "NaN");
  EXPECT_EQ(shortest_double(std::numeric_limits<double>::infinity()), "inf");
  EXPECT_EQ(shortest_double(-std::numeric_limits<double>::infinity()), "-inf");
}

TEST(DurationSecondsTest, WholeSecondsPlusNanoseconds) {
  EXPECT_EQ(duration_seconds(Duration::zero()), 0.0);
  EXPECT_EQ(shortest_double(duration_seconds(std::chrono::milliseconds(12))), "0.012");
  EXPECT_EQ(shortest_double(duration_seconds(std::chrono::seconds(2))), "2");
  // One whole second plus 500,000,000 ns is 1 + 0.5, which a double holds exactly, so no rounding
  // shows here.
  EXPECT_EQ(shortest_double(duration_seconds(std::chrono::nanoseconds(1'500'000'000))), "1.5");
  // The sum 3 + 0.5172641 is not the double nearest to 3.5172641; the order of the sum is
  // part of the format, so both writers must give this same text.
  EXPECT_EQ(shortest_double(duration_seconds(std::chrono::nanoseconds(3'517'264'100))), "3.5172641000000002");
  // With zero whole seconds the sum adds no rounding, and the text must still avoid the form
  // 1e-09.
  EXPECT_EQ(shortest_double(duration_seconds(std::chrono::nanoseconds(1))), "0.000000001");
}

}  // namespace
}  // namespace skorrel
