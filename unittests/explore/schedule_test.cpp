/*
 * Checks how a delay plan and a seed turn trial numbers into hook delays, and how those delays
 * fall into rows for display. A plan with a step is a grid dealt out in rounds, one without a step
 * is a range to draw from, and a single number is a constant. A trial's delay follows from its
 * number alone once plan and seed are set, so the order of calls does not matter.
 */
#include "explore/schedule.h"

#include <map>
#include <set>
#include <vector>

#include <gtest/gtest.h>

namespace skorrel::explore {
namespace {

// Trials are numbered from 1, so index i holds the delay of trial i + 1.
std::vector<unsigned> delays(const Schedule& schedule, std::uint64_t trials) {
  std::vector<unsigned> all;
  for (std::uint64_t trial = 1; trial <= trials; ++trial) all.push_back(schedule.delay_of(trial));
  return all;
}

TEST(Schedule, AGridGivesEveryPointItsShareAndEachRoundEveryPointOnce) {
  const Schedule schedule(parse_delay_plan("0..100/10"), 42);
  const std::vector<unsigned> all = delays(schedule, 500);
  std::map<unsigned, int> per_point;
  for (const unsigned delay : all) ++per_point[delay];
  // The grid has 11 points and 500 = 45 * 11 + 5, so five points get a 46th trial from the
  // unfinished last round.
  ASSERT_EQ(per_point.size(), 11u);
  for (const auto& [point, count] : per_point) {
    EXPECT_TRUE(count == 45 || count == 46) << point << ": " << count;
  }
  for (std::size_t round = 0; round + 11 <= all.size(); round += 11) {
    EXPECT_EQ(std::set<unsigned>(all.begin() + round, all.begin() + round + 11).size(), 11u) << round;
  }
}

TEST(Schedule, TheSeedAloneFixesTheDelays) {
  for (const char* text : {"0..100/10", "0..1000"}) {
    const Schedule first(parse_delay_plan(text), 7);
    const Schedule again(parse_delay_plan(text), 7);
    const Schedule other(parse_delay_plan(text), 8);
    EXPECT_EQ(delays(first, 200), delays(again, 200)) << text;
    EXPECT_NE(delays(first, 200), delays(other, 200)) << text;
    // Whatever order the trials are asked for in.
    EXPECT_EQ(first.delay_of(150), again.delay_of(150)) << text;
  }
}

TEST(Schedule, ARangeStaysInsideAndIsShownInTenRowsCoveringIt) {
  const Schedule schedule(parse_delay_plan("3..104"), 1);
  std::set<unsigned> seen;
  // 5000 draws over 102 values are about 49 for each, enough to expect every value, and the fixed
  // seed keeps the outcome from varying between runs.
  for (const unsigned delay : delays(schedule, 5000)) {
    ASSERT_GE(delay, 3u);
    ASSERT_LE(delay, 104u);
    seen.insert(delay);
  }
  EXPECT_EQ(seen.size(), 102u);
  const std::vector<Bucket>& buckets = schedule.buckets();
  ASSERT_EQ(buckets.size(), Schedule::RANGE_BUCKETS);
  EXPECT_EQ(buckets.front().from_ms, 3u);
  EXPECT_EQ(buckets.back().to_ms, 104u);
  // With the ends fixed at 3 and 104, rows that follow without gap or overlap give each delay
  // exactly one row. Since 102 does not divide by ten, the rows cannot all be equally wide; the
  // first, 3-13, holds 11 delays.
  for (std::size_t i = 1; i < buckets.size(); ++i) EXPECT_EQ(buckets[i].from_ms, buckets[i - 1].to_ms + 1);
  EXPECT_EQ(buckets.front().label(), "3-13");
  EXPECT_EQ(schedule.bucket_of(3), 0u);
  EXPECT_EQ(schedule.bucket_of(13), 0u);
  EXPECT_EQ(schedule.bucket_of(14), 1u);
  EXPECT_EQ(schedule.bucket_of(104), 9u);
}

TEST(Schedule, ANarrowRangeHasARowPerDelayAndASingleValueOneRow) {
  const Schedule narrow(parse_delay_plan("5..7"), 1);
  ASSERT_EQ(narrow.buckets().size(), 3u);
  // A row of one delay is labelled with the number alone, not as 7-7.
  EXPECT_EQ(narrow.buckets()[2].label(), "7");
  const Schedule single(parse_delay_plan("50"), 1);
  ASSERT_EQ(single.buckets().size(), 1u);
  EXPECT_EQ(single.delay_of(99), 50u);
}

}  // namespace
}  // namespace skorrel::explore
