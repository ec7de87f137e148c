/*
 * Runs parse_delay_plan over one table of texts, each paired with the plan and points it must
 * give, or with no plan when it must be refused. A single test body runs once per row and branches
 * on whether the row holds a plan. Accepted plans are also written out with text() and parsed
 * again.
 */
#include "explore/delay_plan.h"

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace skorrel::explore {
namespace {

using Kind = DelayPlan::Kind;

struct PlanCase {
  std::string text;
  // In the rows below a single value fills both bounds with step 0, as 50 gives 50, 50, 0; only
  // grid rows have a nonzero step.
  std::optional<DelayPlan> delays;  // nothing: refused
  std::vector<unsigned> points;
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// PlanCase; a failing row is then shown by its text.
void PrintTo(const PlanCase& c, std::ostream* out) { *out << '"' << c.text << '"'; }

class DelayPlanTest : public ::testing::TestWithParam<PlanCase> {};

TEST_P(DelayPlanTest, ParsesOrRefusesWithAMessage) {
  const PlanCase& c = GetParam();
  if (!c.delays) {
    try {
      parse_delay_plan(c.text);
      ADD_FAILURE() << "accepted";
    } catch (const ExploreError& error) {
      // The quotes are part of the search: for "10..5" the message must hold '10..5' whole, not
      // just one bound.
      EXPECT_NE(std::string(error.what()).find("'" + c.text + "'"), std::string::npos) << error.what();
    }
    // A refused row has no plan, so going on would dereference an empty optional.
    return;
  }
  const DelayPlan delays = parse_delay_plan(c.text);
  EXPECT_EQ(delays, *c.delays);
  EXPECT_EQ(delays.points(), c.points);
  EXPECT_EQ(parse_delay_plan(delays.text()), delays);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DelayPlanTest,
    ::testing::Values(
        PlanCase{"50", DelayPlan{Kind::single, 50, 50, 0}, {50}},
        PlanCase{"0", DelayPlan{Kind::single, 0, 0, 0}, {0}},
        PlanCase{"60000", DelayPlan{Kind::single, 60000, 60000, 0}, {60000}},
        PlanCase{"0..100", DelayPlan{Kind::range, 0, 100, 0}, {0, 100}},
        PlanCase{"7..7", DelayPlan{Kind::range, 7, 7, 0}, {7, 7}},
        PlanCase{"0..100/10", DelayPlan{Kind::grid, 0, 100, 10}, {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100}},
        // The last point is the last step that does not pass the end.
        PlanCase{"0..95/10", DelayPlan{Kind::grid, 0, 95, 10}, {0, 10, 20, 30, 40, 50, 60, 70, 80, 90}},
        PlanCase{"5..5/100", DelayPlan{Kind::grid, 5, 5, 100}, {5}},
        // Near the top, a step must not wrap round.
        PlanCase{"59990..60000/7", DelayPlan{Kind::grid, 59990, 60000, 7}, {59990, 59997}},
        PlanCase{"", std::nullopt, {}}, PlanCase{"-1", std::nullopt, {}}, PlanCase{"+5", std::nullopt, {}},
        PlanCase{"60001", std::nullopt, {}}, PlanCase{"4294967296", std::nullopt, {}},
        PlanCase{"5 ", std::nullopt, {}}, PlanCase{"1.5", std::nullopt, {}}, PlanCase{"10..5", std::nullopt, {}},
        PlanCase{"0..", std::nullopt, {}}, PlanCase{"..5", std::nullopt, {}}, PlanCase{"0...5", std::nullopt, {}},
        PlanCase{"0..10/0", std::nullopt, {}}, PlanCase{"0..10/", std::nullopt, {}},
        PlanCase{"0..10/x", std::nullopt, {}}, PlanCase{"0/10", std::nullopt, {}}),
    [](const ::testing::TestParamInfo<PlanCase>& info) { return "case" + std::to_string(info.index); });

}  // namespace
}  // namespace skorrel::explore
