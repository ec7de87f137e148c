// The watch for the tokens: the time kept is that of the first appended line holding one,
// taken as the line is appended. Only the order of time points is checked, never a duration.

#include "race/shared_text.h"

#include <string>

#include <gtest/gtest.h>

namespace skorrel {
namespace {

using Clock = SharedText::Clock;

TEST(SharedTextWatch, KeepsTheTimeOfTheFirstLineHoldingTheTokenAsItIsAppended) {
  SharedText text;
  text.append_line("TOKEN before the watch");
  text.watch_for({"TOKEN"});
  text.append_line("not yet");
  EXPECT_FALSE(text.copies().front().first_seen);

  const Clock::time_point before = Clock::now();
  text.append_line("pre TOKEN post");
  const Clock::time_point after = Clock::now();
  text.append_line("TOKEN again");

  const TokenTally::Copies copies = text.copies().front();
  ASSERT_TRUE(copies.first_seen);
  EXPECT_LE(before, *copies.first_seen);
  EXPECT_LE(*copies.first_seen, after);
  EXPECT_EQ(copies.count, 2u);
}

TEST(SharedTextWatch, NewTokensForgetTheOldCounts) {
  SharedText text;
  text.watch_for({"OLD"});
  text.append_line("OLD");
  ASSERT_EQ(text.copies().front().count, 1u);
  text.watch_for({"NEW"});
  text.append_line("OLD");
  EXPECT_EQ(text.copies().front().count, 0u);
  EXPECT_FALSE(text.copies().front().first_seen);
}

// Kept as an excerpt, a flood of output leaves a bounded text, the lines of the tokens in it,
// and counts as exact as the whole text's.
TEST(SharedTextExcerpt, AFloodKeepsItsTokenLinesAndExactCountsInBoundedMemory) {
  SharedText text(TextKeeping::excerpt, "T_");
  const std::string filler(1000, 'x');
  for (int i = 0; i < 1000; ++i) text.append_line(filler);
  text.watch_for({"T_one", "T_two"});
  for (int i = 0; i < 1000; ++i) text.append_line(i % 250 == 0 ? "got T_one and T_two" : filler);
  text.append_line("T_bogus");

  EXPECT_EQ(text.snapshot().size(), 0u);
  const std::string kept = text.kept_text();
  EXPECT_LE(kept.size(), text::EXCERPT_BYTES);
  EXPECT_TRUE(kept.starts_with("[... 1001000 bytes left out ...]\ngot T_one and T_two\n")) << kept.substr(0, 200);
  EXPECT_TRUE(kept.ends_with("[... 249257 bytes left out ...]\n")) << kept.substr(kept.size() - 200);
  EXPECT_EQ(text.copies()[0].count, 4u);
  EXPECT_EQ(text.copies()[1].count, 4u);
  EXPECT_EQ(text.unexpected_lines().first, std::vector<std::string>{"T_bogus"});

  // Kept whole, the same output is all there.
  SharedText whole(TextKeeping::whole, "T_");
  whole.append_line("short");
  EXPECT_EQ(whole.kept_text(), "short\n");
}

}  // namespace
}  // namespace skorrel
