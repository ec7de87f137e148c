#include "explore/outcome.h"

#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

namespace skorrel::explore {
namespace {

TEST(Outcome, CountsClassifyAsTheExactlyOnceRuleSays) {
  constexpr std::uint64_t HUGE = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    std::uint64_t stream, hook;
    Outcome outcome;
  };
  for (const Case c : {Case{1, 0, Outcome::stream}, Case{0, 1, Outcome::hook}, Case{0, 0, Outcome::lost},
                       Case{1, 1, Outcome::duplicated}, Case{2, 0, Outcome::duplicated},
                       Case{0, 3, Outcome::duplicated},
                       // Sums that wrap round to 1 or 0 are still duplicates.
                       Case{HUGE, 2, Outcome::duplicated}, Case{HUGE, 1, Outcome::duplicated}}) {
    EXPECT_EQ(classify(c.stream, c.hook), c.outcome) << c.stream << " " << c.hook;
  }
}

TEST(Outcome, OnlyDuplicatesAndLossesAreViolationsAndNamesRoundTrip) {
  for (const Outcome outcome : ALL_OUTCOMES) {
    EXPECT_EQ(is_violation(outcome), outcome == Outcome::duplicated || outcome == Outcome::lost);
    EXPECT_EQ(outcome_named(outcome_name(outcome)), outcome);
  }
  EXPECT_FALSE(outcome_named("Stream"));
}

}  // namespace
}  // namespace skorrel::explore
