/*
 * Checks parse_time_bounds with two parameterised suites, one for values it accepts and one for
 * values it refuses. The parser returns a variant, either the bounds or an error message, and each
 * test first asserts which alternative it got before comparing the contents. The variable name
 * passed in matters to the refusals, because their messages quote it.
 */
#include "runner/time_settings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include "unittests/support/case_names.h"

namespace skorrel {
namespace {

using std::chrono::milliseconds;

struct BoundsCase {
  std::string value;
  Duration warn;
  Duration critical;
};

class TimeBoundsAccepted : public ::testing::TestWithParam<BoundsCase> {};

TEST_P(TimeBoundsAccepted, ConvertsMillisecondsExactly) {
  const auto parsed = parse_time_bounds("SKORREL_TIME_UNIT", GetParam().value);
  // Stops the test here on a refusal, as the std::get calls below would throw. The streamed
  // message is evaluated only when the assertion fails, so reading the string alternative is
  // sound.
  ASSERT_TRUE(std::holds_alternative<TimeBounds>(parsed)) << std::get<std::string>(parsed);
  EXPECT_EQ(std::get<TimeBounds>(parsed).warn, GetParam().warn);
  EXPECT_EQ(std::get<TimeBounds>(parsed).critical, GetParam().critical);
}

// Equal bounds are allowed, as is a leading plus sign. 9223372035999 ms is 9223372035999000000 ns,
// just below the signed 64-bit maximum of 9223372036854775807, so it still converts exactly.
INSTANTIATE_TEST_SUITE_P(
    Cases, TimeBoundsAccepted,
    ::testing::Values(BoundsCase{"500,2000", milliseconds(500), milliseconds(2000)},
                      BoundsCase{"+10,+20", milliseconds(10), milliseconds(20)},
                      BoundsCase{"7,7", milliseconds(7), milliseconds(7)},
                      BoundsCase{"0,1001", milliseconds(0), milliseconds(1001)},
                      BoundsCase{"9223372035999,9223372035999", milliseconds(9223372035999LL),
                                 milliseconds(9223372035999LL)},
                      // Past what nanoseconds can hold: a limit that is never reached.
                      BoundsCase{"1,18446744073709551615", milliseconds(1), Duration::max()}),
    skorrel::testing::NumberedCases());

struct RefusedCase {
  std::string value;
  std::string message;
};

class TimeBoundsRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(TimeBoundsRefused, GivesTheMessage) {
  const auto parsed = parse_time_bounds("SKORREL_TIME_DOC", GetParam().value);
  ASSERT_TRUE(std::holds_alternative<std::string>(parsed));
  // Compares the whole text, so any rewording in the parser must be repeated in the table below.
  EXPECT_EQ(std::get<std::string>(parsed), GetParam().message);
}

// Only the first comma separates: "1,2,3" gives "1" and "2,3", and the second part is refused.
// Spaces are not trimmed, and 18446744073709551616 is one past the largest unsigned 64-bit value.
// In "3,2" both numbers parse, so the refusal comes from their order.
INSTANTIATE_TEST_SUITE_P(
    Cases, TimeBoundsRefused,
    ::testing::Values(
        RefusedCase{"500",
                    "Duration variable SKORREL_TIME_DOC expected to have 2 numbers separated by comma, but got 500"},
        RefusedCase{"", "Duration variable SKORREL_TIME_DOC expected to have 2 numbers separated by comma, but got "},
        RefusedCase{"a,b", "Duration value in variable SKORREL_TIME_DOC is expected to be a number, but got a"},
        RefusedCase{"5,x", "Duration value in variable SKORREL_TIME_DOC is expected to be a number, but got x"},
        RefusedCase{",5", "Duration value in variable SKORREL_TIME_DOC is expected to be a number, but got "},
        RefusedCase{"1,2,3", "Duration value in variable SKORREL_TIME_DOC is expected to be a number, but got 2,3"},
        RefusedCase{"1,18446744073709551616",
                    "Duration value in variable SKORREL_TIME_DOC is expected to be a number, but got "
                    "18446744073709551616"},
        RefusedCase{"1, 2", "Duration value in variable SKORREL_TIME_DOC is expected to be a number, but got  2"},
        RefusedCase{"3,2", "Test execution warn time should be less or equal to the critical time"}),
    skorrel::testing::NumberedCases());

}  // namespace
}  // namespace skorrel
