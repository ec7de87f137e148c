/*
 * Checks that a name is built as prefix, process id and nanoseconds since the epoch, joined by
 * underscores. The tests of unique_name read the real clock and process id, so they can pin only
 * the form and the id. Those of unique_name_at pass both in, which lets them compare whole names.
 */
#include "race/unique_name.h"

#include <chrono>
#include <regex>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "platform/system_info.h"

namespace skorrel {
namespace {

using std::chrono::system_clock;

TEST(UniqueName, IsPrefixProcessIdAndNanosecondsWithoutLeadingZeros) {
  const std::string name = unique_name("skorrel");
  const std::string pid = std::to_string(platform::current_process_id());
  std::smatch parts;
  // The match must cover the whole name, and `parts` points into `name`, which therefore has to
  // outlive it.
  ASSERT_TRUE(std::regex_match(name, parts, std::regex("skorrel_([0-9]+)_([1-9][0-9]*)"))) << name;
  EXPECT_EQ(parts[1].str(), pid);
  // Well after 2001-09-09, when the count of nanoseconds since the epoch reached 19 digits.
  EXPECT_GE(parts[2].str().size(), 19u) << name;
}

TEST(UniqueName, KeepsThePrefixAsGiven) {
  EXPECT_TRUE(unique_name("").starts_with("_"));
  EXPECT_TRUE(unique_name("a_b c").starts_with("a_b c_"));
}

// The reading is held in the clock's own ticks, whose length differs by platform.
struct ClockCase {
  system_clock::duration since_epoch;
  const char* expected;
};

void PrintTo(const ClockCase& reading, std::ostream* out) { *out << reading.expected; }

class UniqueNameClock : public ::testing::TestWithParam<ClockCase> {};

TEST_P(UniqueNameClock, WritesTheNanosecondsInDecimal) {
  const system_clock::time_point now{GetParam().since_epoch};
  EXPECT_EQ(unique_name_at("body", 4242, now), GetParam().expected);
}

// Readings before the epoch are written as 0, not with a minus sign. The casts are needed because
// a finer duration doesn't convert implicitly to coarser ticks; where ticks are longer than 1 ns,
// the -1 ns case truncates to zero. The positive readings are whole microseconds, so 12 s + 5 us
// gives 12000005000 with 100 ns ticks too.
INSTANTIATE_TEST_SUITE_P(
    Readings, UniqueNameClock,
    ::testing::Values(
        ClockCase{std::chrono::duration_cast<system_clock::duration>(std::chrono::seconds(-1)), "body_4242_0"},
        ClockCase{std::chrono::duration_cast<system_clock::duration>(std::chrono::nanoseconds(-1)), "body_4242_0"},
        ClockCase{system_clock::duration::zero(), "body_4242_0"},
        ClockCase{std::chrono::duration_cast<system_clock::duration>(std::chrono::microseconds(7)), "body_4242_7000"},
        ClockCase{std::chrono::duration_cast<system_clock::duration>(std::chrono::seconds(1)),
                  "body_4242_1000000000"},
        ClockCase{std::chrono::duration_cast<system_clock::duration>(std::chrono::seconds(12) +
                                                                     std::chrono::microseconds(5)),
                  "body_4242_12000005000"},
        ClockCase{std::chrono::duration_cast<system_clock::duration>(std::chrono::seconds(1'700'000'000) +
                                                                     std::chrono::milliseconds(123)),
                  "body_4242_1700000000123000000"}));

TEST(UniqueName, SameReadingGivesTheSameName) {
  const system_clock::time_point now = system_clock::now();
  EXPECT_EQ(unique_name_at("body", 1, now), unique_name_at("body", 1, now));
}

}  // namespace
}  // namespace skorrel
