/*
 * Tests the range lookup and the table check on hand-made tables of code point ranges whose two
 * ends are both inclusive. One small table serves as lookup data and as the well-formed example.
 */
#include "text/code_point_ranges.h"

#include <gtest/gtest.h>

#include <span>

namespace skorrel::text::detail {
namespace {

// The first range holds a single value, so a lookup that treated either end as exclusive would
// miss 0x10.
constexpr CodePointRange TABLE[] = {{0x10, 0x10}, {0x20, 0x2F}, {0x40, 0x41}};

TEST(CodePointRangesTest, ContainsHitsBoundsAndMissesGaps) {
  for (const char32_t c : {0x10, 0x20, 0x25, 0x2F, 0x40, 0x41}) EXPECT_TRUE(contains(TABLE, c)) << static_cast<unsigned>(c);
  for (const char32_t c : {0x00, 0x0F, 0x11, 0x1F, 0x30, 0x3F, 0x42, 0x10FFFF}) EXPECT_FALSE(contains(TABLE, c)) << static_cast<unsigned>(c);
  EXPECT_FALSE(contains(std::span<const CodePointRange>(), 0x10));
}

TEST(CodePointRangesTest, RejectsUnsortedOverlappingAndReversedTables) {
  EXPECT_TRUE(is_sorted_and_disjoint(TABLE));
  constexpr CodePointRange unsorted[] = {{0x20, 0x2F}, {0x10, 0x10}};
  // Both ranges hold 0x20, so sharing one end value already counts as overlap.
  constexpr CodePointRange overlapping[] = {{0x10, 0x20}, {0x20, 0x2F}};
  constexpr CodePointRange reversed[] = {{0x2F, 0x20}};
  EXPECT_FALSE(is_sorted_and_disjoint(unsorted));
  EXPECT_FALSE(is_sorted_and_disjoint(overlapping));
  EXPECT_FALSE(is_sorted_and_disjoint(reversed));
}

}  // namespace
}  // namespace skorrel::text::detail
