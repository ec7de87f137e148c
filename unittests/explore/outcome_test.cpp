/*
 * Checks, with small tables of cases, how delivery counts become an outcome or a message's fate,
 * and which outcomes break which guarantee. The functions are called with plain values, so no
 * trial is run.
 */
#include "explore/outcome.h"

#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

namespace skorrel::explore {
namespace {

TEST(Outcome, CountsClassifyAsTheExactlyOnceRuleSays) {
  constexpr std::uint64_t HUGE_COUNT = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    std::uint64_t stream, hook;
    Outcome outcome;
  };
  // The largest count plus 2 wraps to 1, which would pass for a single delivery, and plus 1 wraps
  // to 0, which would pass for a loss.
  for (const Case c : {Case{1, 0, Outcome::stream}, Case{0, 1, Outcome::hook}, Case{0, 0, Outcome::lost},
                       Case{1, 1, Outcome::duplicated}, Case{2, 0, Outcome::duplicated},
                       Case{0, 3, Outcome::duplicated},
                       // Sums that wrap round to 1 or 0 are still duplicates.
                       Case{HUGE_COUNT, 2, Outcome::duplicated}, Case{HUGE_COUNT, 1, Outcome::duplicated}}) {
    EXPECT_EQ(classify(c.stream, c.hook), c.outcome) << c.stream << " " << c.hook;
  }
}

TEST(Outcome, EachGuaranteeTakesItsOwnBreachesAsViolationsAndNamesRoundTrip) {
  struct Case {
    Guarantee guarantee;
    bool duplicated_violates, lost_violates;
  };
  for (const Case c : {Case{Guarantee::exactly_once, true, true}, Case{Guarantee::at_most_once, true, false},
                       Case{Guarantee::at_least_once, false, true}}) {
    SCOPED_TRACE(guarantee_name(c.guarantee));
    for (const Outcome outcome : ALL_OUTCOMES) {
      // An outcome other than these two is expected to break no guarantee.
      const bool expected = (outcome == Outcome::duplicated && c.duplicated_violates) ||
                            (outcome == Outcome::lost && c.lost_violates);
      EXPECT_EQ(is_violation(outcome, c.guarantee), expected) << outcome_name(outcome);
    }
    EXPECT_EQ(guarantee_named(guarantee_name(c.guarantee)), c.guarantee);
  }
  for (const Outcome outcome : ALL_OUTCOMES) EXPECT_EQ(outcome_named(outcome_name(outcome)), outcome);
  // Names must match exactly: a capital letter, or an underscore in place of the hyphen, gives no
  // value.
  EXPECT_FALSE(outcome_named("Stream"));
  EXPECT_FALSE(guarantee_named("exactly_once"));
}

TEST(Outcome, AMessageOfAFailedSendIsUnknownUnlessDeliveredTwice) {
  struct Case {
    std::int32_t send_code;
    std::uint64_t stream, hook;
    MessageFate fate;
  };
  // After a failed send, with code 3 or -1, a single copy or none leaves the fate unknown. Two
  // copies are a duplicate whatever the send reported.
  for (const Case c : {Case{0, 1, 0, MessageFate::stream}, Case{0, 0, 1, MessageFate::hook},
                       Case{0, 0, 0, MessageFate::lost}, Case{0, 1, 1, MessageFate::duplicated},
                       Case{3, 0, 0, MessageFate::unknown}, Case{3, 1, 0, MessageFate::unknown},
                       Case{-1, 0, 1, MessageFate::unknown}, Case{3, 2, 0, MessageFate::duplicated}}) {
    EXPECT_EQ(message_fate(c.send_code, c.stream, c.hook), c.fate)
        << c.send_code << " " << c.stream << " " << c.hook << " " << fate_name(c.fate);
  }
}

}  // namespace
}  // namespace skorrel::explore
