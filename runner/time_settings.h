#pragma once
// The threshold settings that override the time limits of each test kind.

#include <string>
#include <string_view>
#include <variant>

#include "runner/options.h"

namespace skorrel {

// Reads the value of one threshold setting, "WARN_TIME,CRITICAL_TIME" in milliseconds:
// the bounds, or the message that the value is refused with.
std::variant<TimeBounds, std::string> parse_time_bounds(std::string_view setting, std::string_view value);

// The time limits with each kind's bounds taken from its threshold setting when that is
// set. A refused value is a fatal error: it panics on the calling thread.
TimeLimits read_time_limits(bool fail_over_limit);

}  // namespace skorrel
