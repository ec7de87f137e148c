#pragma once
// Range tables of code points and their lookup, shared by the generated Unicode tables
// and their tests.

#include <cstddef>
#include <cstdint>
#include <span>

namespace skorrel::text::detail {

inline constexpr char32_t MAX_CODE_POINT = 0x10FFFF;

// An inclusive range of code points.
struct CodePointRange {
  std::uint32_t first;
  std::uint32_t last;
};

// True when every range is well formed and starts after the previous one ends, which the
// binary search in contains() relies on.
constexpr bool is_sorted_and_disjoint(std::span<const CodePointRange> ranges) {
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    if (ranges[i].first > ranges[i].last) return false;
    if (i > 0 && ranges[i - 1].last >= ranges[i].first) return false;
  }
  return true;
}

// Binary search over a table that is_sorted_and_disjoint() accepts.
constexpr bool contains(std::span<const CodePointRange> ranges, char32_t code_point) {
  std::size_t low = 0;
  std::size_t high = ranges.size();
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    if (code_point < ranges[middle].first) {
      high = middle;
    } else if (code_point > ranges[middle].last) {
      low = middle + 1;
    } else {
      return true;
    }
  }
  return false;
}

}  // namespace skorrel::text::detail
