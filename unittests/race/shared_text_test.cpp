// The watch for the token: the time kept is that of the first appended line holding it,
// taken as the line is appended. Only the order of time points is checked, never a duration.

#include "race/shared_text.h"

#include <gtest/gtest.h>

namespace skorrel {
namespace {

using Clock = SharedText::Clock;

TEST(SharedTextWatch, KeepsTheTimeOfTheFirstLineHoldingTheTokenAsItIsAppended) {
  SharedText text;
  text.append_line("TOKEN before the watch");
  text.watch_for("TOKEN");
  text.append_line("not yet");
  EXPECT_FALSE(text.first_sighting());

  const Clock::time_point before = Clock::now();
  text.append_line("pre TOKEN post");
  const Clock::time_point after = Clock::now();
  text.append_line("TOKEN again");

  const auto sighted = text.first_sighting();
  ASSERT_TRUE(sighted);
  EXPECT_LE(before, *sighted);
  EXPECT_LE(*sighted, after);
}

TEST(SharedTextWatch, ANewTokenForgetsTheOldSighting) {
  SharedText text;
  text.watch_for("OLD");
  text.append_line("OLD");
  ASSERT_TRUE(text.first_sighting());
  text.watch_for("NEW");
  EXPECT_FALSE(text.first_sighting());
  text.append_line("OLD");
  EXPECT_FALSE(text.first_sighting());
}

TEST(SharedTextWatch, WithoutATokenNothingIsSighted) {
  SharedText text;
  text.append_line("");
  text.append_line("anything");
  EXPECT_FALSE(text.first_sighting());
}

}  // namespace
}  // namespace skorrel
