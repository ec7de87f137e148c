#pragma once
// Decimal text of a double for machine-read reports.

#include <string>

#include "runner/outcome.h"

namespace skorrel {

// The shortest decimal that reads back as `value`, written without an exponent and without
// a fractional part for whole numbers: 2.0 gives "2", 0.012 gives "0.012", 1e21 gives
// "1000000000000000000000", 0 gives "0". Non-finite values give "NaN", "inf" or "-inf".
std::string shortest_double(double value);

// Seconds as a double: whole seconds plus the remaining nanoseconds divided by 10^9, summed
// in that order so that every writer gets the same number for the same duration.
double duration_seconds(Duration duration);

}  // namespace skorrel
