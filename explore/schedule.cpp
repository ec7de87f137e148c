/*
 * Maps trial numbers to hook delays and delays to table rows. The constructor fixes the rows once;
 * delay_of then computes each delay from the trial's number with no state carried over, so calls
 * may come in any order.
 */
#include "explore/schedule.h"

#include <numeric>
#include <utility>

namespace skorrel::explore {

std::uint64_t mix64(std::uint64_t value) noexcept {
  value += 0x9e3779b97f4a7c15ULL;
  value = (value ^ (value >> 30)) * 0xbf58476d1ce4e5b9ULL;
  value = (value ^ (value >> 27)) * 0x94d049bb133111ebULL;
  return value ^ (value >> 31);
}

std::string Bucket::label() const {
  return from_ms == to_ms ? std::to_string(from_ms) : std::to_string(from_ms) + "-" + std::to_string(to_ms);
}

// Needs from_ms <= to_ms for a range, as the width is unsigned. For 0 to 24 the width is 25 in 10
// rows: the first five take 3 ms (0-2, 3-5, ...), the other five 2 ms, ending with 23-24.
Schedule::Schedule(const DelayPlan& delays, std::uint64_t seed) : delays_(delays), seed_(seed) {
  if (delays.kind == DelayPlan::Kind::range) {
    const unsigned width = delays.to_ms - delays.from_ms + 1;
    const unsigned rows = width < RANGE_BUCKETS ? width : RANGE_BUCKETS;
    // Rows as even as whole milliseconds allow; the first ones take the remainder.
    unsigned from = delays.from_ms;
    for (unsigned row = 0; row < rows; ++row) {
      const unsigned size = width / rows + (row < width % rows ? 1 : 0);
      buckets_.push_back({from, from + size - 1});
      from += size;
    }
    return;
  }
  points_ = delays.points();
  for (const unsigned point : points_) buckets_.push_back({point, point});
}

// The grid needs at least one point, since the count is a divisor. With 4 points, trial 6 has
// index 5: round 1, second place in that round's order.
unsigned Schedule::delay_of(std::uint64_t trial) const {
  const std::uint64_t index = trial - 1;
  switch (delays_.kind) {
    case DelayPlan::Kind::single:
      return delays_.from_ms;
    case DelayPlan::Kind::range: {
      const std::uint64_t width = std::uint64_t{delays_.to_ms} - delays_.from_ms + 1;
      return delays_.from_ms + static_cast<unsigned>(mix64(seed_ ^ mix64(index)) % width);
    }
    case DelayPlan::Kind::grid:
      break;
  }
  // The round's order: a Fisher-Yates shuffle driven by the seed and the round's number.
  const std::size_t count = points_.size();
  const std::uint64_t round = index / count;
  std::vector<std::size_t> order(count);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::uint64_t state = mix64(seed_ ^ mix64(round + 1));
  for (std::size_t i = count; i > 1; --i) {
    state = mix64(state);
    std::swap(order[i - 1], order[state % i]);
  }
  return points_[order[index % count]];
}

// The first match wins, so a repeated grid point counts in its first row; a delay outside them all
// goes to the last row.
std::size_t Schedule::bucket_of(unsigned delay_ms) const {
  for (std::size_t row = 0; row < buckets_.size(); ++row) {
    if (delay_ms >= buckets_[row].from_ms && delay_ms <= buckets_[row].to_ms) return row;
  }
  return buckets_.empty() ? 0 : buckets_.size() - 1;
}

}  // namespace skorrel::explore
