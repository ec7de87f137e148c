#pragma once
// The hook delays an exploration covers: one value "50", a range "A..B" drawn uniformly,
// or a grid "A..B/STEP" whose points share the trials evenly. Whole milliseconds.

#include <string>
#include <string_view>
#include <vector>

#include "explore/error.h"

namespace skorrel::explore {

inline constexpr unsigned MAX_DELAY_MS = 60'000;

struct DelayPlan {
  enum class Kind { single, range, grid };
  Kind kind = Kind::single;
  unsigned from_ms = 0;
  unsigned to_ms = 0;
  unsigned step_ms = 0;  // grid only

  // The grid's points, the single value alone, or for a range its two ends.
  std::vector<unsigned> points() const;
  // As it is written on the command line.
  std::string text() const;
  // Whether a trial of this plan can get `delay_ms`.
  bool holds(unsigned delay_ms) const;

  friend bool operator==(const DelayPlan&, const DelayPlan&) = default;
};

// Throws ExploreError with a message fit to follow the option's name.
DelayPlan parse_delay_plan(std::string_view text);

}  // namespace skorrel::explore
