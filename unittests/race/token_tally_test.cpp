// Counting the tokens' copies line by line, and telling the lines that hold the marker where
// no token does.

#include "race/token_tally.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace skorrel {
namespace {

struct TallyCase {
  const char* name;
  std::vector<std::string> lines;
  std::vector<std::uint64_t> counts;  // of "M_a_1", "M_a_2"
  std::vector<std::string> unexpected;
};

class TokenTallyLines : public ::testing::TestWithParam<TallyCase> {};

TEST_P(TokenTallyLines, CountsEachCopyAndKeepsTheUnexpectedLines) {
  const TallyCase& c = GetParam();
  TokenTally tally("M_");
  tally.watch_for({"M_a_1", "M_a_2"});
  for (const std::string& line : c.lines) tally.count_line(line);
  std::vector<std::uint64_t> counts;
  for (const TokenTally::Copies& copies : tally.copies()) counts.push_back(copies.count);
  EXPECT_EQ(counts, c.counts);
  EXPECT_EQ(tally.unexpected_lines(), c.unexpected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TokenTallyLines,
    ::testing::Values(TallyCase{"none", {"", "plain line"}, {0, 0}, {}},
                    TallyCase{"one_each", {"M_a_1", "x M_a_2 y"}, {1, 1}, {}},
                    TallyCase{"several_in_one_line", {"M_a_1M_a_1 M_a_2 M_a_1"}, {3, 1}, {}},
                    TallyCase{"across_lines", {"M_a_1", "M_a_1", "M_a_1"}, {3, 0}, {}},
                    TallyCase{"cut_short", {"M_a_", "M_a_1"}, {1, 0}, {"M_a_"}},
                    TallyCase{"never_sent", {"M_a_3"}, {0, 0}, {"M_a_3"}},
                    TallyCase{"stray_marker_beside_a_copy", {"M_a_1 M_"}, {1, 0}, {"M_a_1 M_"}},
                    TallyCase{"marker_before_a_copy", {"M_M_a_2"}, {0, 1}, {"M_M_a_2"}}),
    [](const ::testing::TestParamInfo<TallyCase>& info) { return std::string(info.param.name); });

// Lines counted before the watch hold no token of it, but their stray markers are unexpected
// all the same; a watch of new tokens starts their counts afresh.
TEST(TokenTally, LinesBeforeTheWatchAndANewWatch) {
  TokenTally tally("M_");
  tally.count_line("M_a_1 too early");
  tally.watch_for({"M_a_1"});
  EXPECT_EQ(tally.copies().front().count, 0u);
  EXPECT_EQ(tally.unexpected_lines(), std::vector<std::string>{"M_a_1 too early"});
  tally.count_line("M_a_1");
  tally.watch_for({"M_b"});
  EXPECT_EQ(tally.copies().front().count, 0u);
  EXPECT_FALSE(tally.copies().front().first_seen);
}

// A product that floods unexpected lines leaves a bounded few, each cut, and a count of the rest.
TEST(TokenTally, UnexpectedLinesAreKeptWithinABound) {
  TokenTally tally("M_");
  tally.watch_for({"M_a_1"});
  const std::string long_line = "M_" + std::string(10'000, 'z');
  for (int i = 0; i < 1000; ++i) tally.count_line(long_line);
  ASSERT_EQ(tally.unexpected_lines().size(), TokenTally::MAX_UNEXPECTED_LINES);
  EXPECT_EQ(tally.unexpected_left_out(), 1000 - TokenTally::MAX_UNEXPECTED_LINES);
  EXPECT_EQ(tally.unexpected_lines().front(),
            long_line.substr(0, TokenTally::UNEXPECTED_LINE_BYTES) + "[... 9490 bytes left out ...]");
}

}  // namespace
}  // namespace skorrel
