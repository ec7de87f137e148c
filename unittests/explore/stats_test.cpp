/*
 * Checks the way from trial results to the printed table. Results are sorted into rows by hook
 * delay, or by hook delay and a fault's drawn delay together; each row gets its outcome counts and
 * two latency percentiles, and a total row closes the list. format_table then lays the rows out as
 * text. The expected latencies rest on the fixture's send starting at 8 ms.
 */
#include "explore/stats.h"

#include <chrono>
#include <optional>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "unittests/explore/trial_fixture.h"

namespace skorrel::explore {
namespace {

TEST(Percentile, NearestRank) {
  EXPECT_FALSE(percentile({}, 0.5));
  EXPECT_EQ(percentile({7}, 0.5), 7);
  EXPECT_EQ(percentile({7}, 0.99), 7);
  // The rank is the share times the count, rounded up: 0.5 * 4 = 2 takes the second smallest and
  // 0.99 * 4 = 3.96 the fourth. The values need not come sorted.
  EXPECT_EQ(percentile({4, 1, 3, 2}, 0.5), 2);
  EXPECT_EQ(percentile({4, 1, 3, 2}, 0.99), 4);
  EXPECT_EQ(percentile({5, 1, 4, 2, 3}, 0.5), 3);
  std::vector<double> hundred;
  for (int i = 100; i >= 1; --i) hundred.push_back(i);
  EXPECT_EQ(percentile(hundred, 0.99), 99);
  EXPECT_EQ(percentile(hundred, 0.50), 50);
  // A share of 0 would give rank 0, before the first value, so the smallest is taken.
  EXPECT_EQ(percentile(hundred, 0.0), 1);
}

// Without a seen time the stream count is 0, and only a duplicated trial gets a hook copy, so a
// lost or failed trial made this way has no copy at all.
TrialResult trial(unsigned delay, Outcome outcome, std::optional<double> seen_ms) {
  const bool seen = seen_ms.has_value();
  return testing::one_message(1, delay, outcome, seen ? 1 : 0, outcome == Outcome::duplicated ? 1 : 0, seen_ms);
}

TEST(Tabulate, CountsEachRowsOutcomesAndLatenciesAndAddsATotal) {
  const Schedule schedule(parse_delay_plan("0..20/10"), 1);
  const TrialResult by_hook = testing::one_message(1, 20, Outcome::hook, 0, 1, std::nullopt, 40.0);
  const std::vector<TrialResult> results{trial(0, Outcome::stream, 12.0), trial(0, Outcome::duplicated, 14.0),
                                         trial(0, Outcome::lost, std::nullopt), by_hook,
                                         trial(20, Outcome::failed, std::nullopt)};
  const std::vector<TableRow> rows = tabulate(results, schedule);
  // One row for each grid point, 0, 10 and 20, and the total.
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].label, "0");
  EXPECT_EQ(rows[0].trials, 3u);
  EXPECT_EQ(rows[0].count(Outcome::stream), 1u);
  EXPECT_EQ(rows[0].count(Outcome::duplicated), 1u);
  EXPECT_EQ(rows[0].count(Outcome::lost), 1u);
  // From the start of the send, at 8 ms, to the first copy; none for the lost message.
  EXPECT_EQ(rows[0].latency_p50_ms, 4.0);
  EXPECT_EQ(rows[0].latency_p99_ms, 6.0);
  // A row nobody ran in stays, empty.
  EXPECT_EQ(rows[1].label, "10");
  EXPECT_EQ(rows[1].trials, 0u);
  EXPECT_FALSE(rows[1].latency_p50_ms);
  // Delivered by the hook check: seen when the hook check ended. The failed trial has none.
  EXPECT_EQ(rows[2].latency_p50_ms, 32.0);
  EXPECT_EQ(rows[2].latency_p99_ms, 32.0);
  EXPECT_EQ(rows[2].count(Outcome::failed), 1u);
  EXPECT_EQ(rows[3].label, "all");
  EXPECT_EQ(rows[3].trials, 5u);

  const std::string table = format_table(rows);
  EXPECT_EQ(table.substr(0, table.find('\n')),
            "hook delay ms  trials  stream  hook  duplicated  lost  failed  p50 ms  p99 ms");
  EXPECT_NE(table.find("\n10                  0       0     0           0     0       0       -       -\n"),
            std::string::npos)
      << table;
}

TEST(Tabulate, AFaultsDrawnDelayIsASecondDimensionInTenRowsAtMost) {
  const Schedule schedule(parse_delay_plan("0..10/10"), 1);
  const std::vector<Fault> faults{parse_fault("all:rename:trace"), parse_fault("listener:rename:delay=0..29"),
                                  parse_fault("send:write:delay=0..5")};
  const std::optional<FaultDimension> fault = fault_dimension(faults);
  ASSERT_TRUE(fault);
  EXPECT_EQ(fault->index, 1u);  // the first with a range
  // Neither a fixed delay nor a kill varies from trial to trial, so there is no second dimension.
  EXPECT_FALSE(fault_dimension({parse_fault("listener:rename:delay=5"), parse_fault("send:rename:kill")}));

  const auto drawn = [&faults](unsigned hook_ms, unsigned fault_ms, Outcome outcome) {
    TrialResult result = trial(hook_ms, outcome, std::nullopt);
    // The drawn faults keep the order of the list, because the dimension names its fault by index,
    // here 1. The third fault has a range too, but its constant 3 ms must not affect the row.
    for (const auto& [fault, delay_ms] : {std::pair{0u, 0u}, std::pair{1u, fault_ms}, std::pair{2u, 3u}}) {
      result.settings.faults.push_back({faults[fault], delay_ms});
    }
    return result;
  };
  const std::vector<TrialResult> results{drawn(0, 0, Outcome::stream), drawn(0, 2, Outcome::duplicated),
                                         drawn(10, 29, Outcome::hook)};
  const std::vector<TableRow> rows = tabulate(results, schedule, fault);
  // Two hook delays times ten fault rows of 3 ms, the fault's varying fastest, then the total.
  ASSERT_EQ(rows.size(), 21u);
  EXPECT_EQ(rows[0].label, "0");
  EXPECT_EQ(rows[0].fault_label, "0-2");
  EXPECT_EQ(rows[0].trials, 2u);
  EXPECT_EQ(rows[0].count(Outcome::duplicated), 1u);
  // Row 19 is 1 * 10 + 9: the second hook delay, then 29 / 3 = 9 for the fault's row.
  EXPECT_EQ(rows[19].label, "10");
  EXPECT_EQ(rows[19].fault_label, "27-29");
  EXPECT_EQ(rows[19].count(Outcome::hook), 1u);
  EXPECT_EQ(rows[20].label, "all");
  EXPECT_EQ(rows[20].trials, 3u);

  const std::string table = format_table(rows);
  EXPECT_EQ(table.substr(0, table.find('\n')),
            "hook delay ms  fault ms  trials  stream  hook  duplicated  lost  failed  p50 ms  p99 ms");
  // No trial here has a stream time, so the 32.0 can only come from a hook check; the row's two
  // trials still count under their own outcomes.
  EXPECT_NE(table.find("\n0              0-2            2       1     0           1     0       0    32.0    32.0\n"),
            std::string::npos)
      << table;
}

}  // namespace
}  // namespace skorrel::explore
