#pragma once
// Which hook delay each trial gets, and which row of the table it falls into. A function of
// the hook delays asked for, the seed and the trial's number alone: the same seed gives the same
// delays, whatever order the trials run in.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "explore/delay_plan.h"

namespace skorrel::explore {

// One row of the table: the delays from `from_ms` to `to_ms`.
struct Bucket {
  unsigned from_ms = 0;
  unsigned to_ms = 0;
  std::string label() const;
};

class Schedule {
 public:
  // A range is shown in this many rows at most.
  static constexpr unsigned RANGE_BUCKETS = 10;

  Schedule(const DelayPlan& delays, std::uint64_t seed);

  // The delay of trial `trial` (numbered from 1). On a grid each run of as many trials as
  // it has points visits every point once, in an order drawn from the seed.
  unsigned delay_of(std::uint64_t trial) const;

  const std::vector<Bucket>& buckets() const noexcept { return buckets_; }
  std::size_t bucket_of(unsigned delay_ms) const;

 private:
  DelayPlan delays_;
  std::uint64_t seed_;
  std::vector<unsigned> points_;
  std::vector<Bucket> buckets_;
};

// SplitMix64: one well-mixed 64-bit value from another. Written out rather than taken from
// <random>, whose distributions differ between standard libraries.
std::uint64_t mix64(std::uint64_t value) noexcept;

}  // namespace skorrel::explore
