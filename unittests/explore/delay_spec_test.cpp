/*
 * Holds parse_delay_spec to a table of accepted and refused texts. For an accepted row the test
 * compares the parsed value, the points it expands to, and the result of parsing its own text()
 * again; for a refused row it wants a DelaySpecError that quotes the input.
 */
#include "explore/delay_spec.h"

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace skorrel::explore {
namespace {

using Kind = DelaySpec::Kind;

struct SpecCase {
  std::string text;
  std::optional<DelaySpec> delays;  // nothing: refused
  // Compared in order and with duplicates: "7..7" must give 7 twice, while the grid "5..5/100"
  // gives 5 once. Refused rows leave it empty and it is not read.
  std::vector<unsigned> points;
};

void PrintTo(const SpecCase& c, std::ostream* out) { *out << '"' << c.text << '"'; }

class DelaySpecTest : public ::testing::TestWithParam<SpecCase> {};

TEST_P(DelaySpecTest, ParsesOrRefusesWithAMessage) {
  const SpecCase& c = GetParam();
  if (!c.delays) {
    try {
      parse_delay_spec(c.text);
      // Reached only if the parse did not throw. It records a failure without throwing, so the
      // handler below is skipped and the test returns.
      ADD_FAILURE() << "accepted";
    } catch (const DelaySpecError& error) {
      EXPECT_NE(std::string(error.what()).find("'" + c.text + "'"), std::string::npos) << error.what();
    }
    return;
  }
  const DelaySpec delays = parse_delay_spec(c.text);
  EXPECT_EQ(delays, *c.delays);
  EXPECT_EQ(delays.points(), c.points);
  // Compares values, not strings, so text() may spell a delay differently from the input as long
  // as it parses to an equal one.
  EXPECT_EQ(parse_delay_spec(delays.text()), delays);
}

// Cases are named by their zero-based index because test names cannot hold characters such as '.'
// or '/'; a row inserted in the middle renames those after it. The limits are tested from both
// sides: 60000 passes and 60001 is refused, and 4294967296 would become 0 if cut to 32 bits. In
// the grid from 59990 by 7, the step after 59997 would be 60004, past the end, so two points
// remain.
INSTANTIATE_TEST_SUITE_P(
    Table, DelaySpecTest,
    ::testing::Values(
        SpecCase{"50", DelaySpec{Kind::single, 50, 50, 0}, {50}},
        SpecCase{"0", DelaySpec{Kind::single, 0, 0, 0}, {0}},
        SpecCase{"60000", DelaySpec{Kind::single, 60000, 60000, 0}, {60000}},
        SpecCase{"0..100", DelaySpec{Kind::range, 0, 100, 0}, {0, 100}},
        SpecCase{"7..7", DelaySpec{Kind::range, 7, 7, 0}, {7, 7}},
        SpecCase{"0..100/10", DelaySpec{Kind::grid, 0, 100, 10}, {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100}},
        // The last point is the last step that does not pass the end.
        SpecCase{"0..95/10", DelaySpec{Kind::grid, 0, 95, 10}, {0, 10, 20, 30, 40, 50, 60, 70, 80, 90}},
        SpecCase{"5..5/100", DelaySpec{Kind::grid, 5, 5, 100}, {5}},
        // Near the top, a step must not wrap round.
        SpecCase{"59990..60000/7", DelaySpec{Kind::grid, 59990, 60000, 7}, {59990, 59997}},
        SpecCase{"", std::nullopt, {}}, SpecCase{"-1", std::nullopt, {}}, SpecCase{"+5", std::nullopt, {}},
        SpecCase{"60001", std::nullopt, {}}, SpecCase{"4294967296", std::nullopt, {}},
        SpecCase{"5 ", std::nullopt, {}}, SpecCase{"1.5", std::nullopt, {}}, SpecCase{"10..5", std::nullopt, {}},
        SpecCase{"0..", std::nullopt, {}}, SpecCase{"..5", std::nullopt, {}}, SpecCase{"0...5", std::nullopt, {}},
        SpecCase{"0..10/0", std::nullopt, {}}, SpecCase{"0..10/", std::nullopt, {}},
        SpecCase{"0..10/x", std::nullopt, {}}, SpecCase{"0/10", std::nullopt, {}}),
    [](const ::testing::TestParamInfo<SpecCase>& info) { return "case" + std::to_string(info.index); });

}  // namespace
}  // namespace skorrel::explore
