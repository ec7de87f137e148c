#pragma once
// What every trial would meet is checked once, before the first: a product that cannot be
// run, a temporary directory that cannot take a trial's home and its host files (missing,
// closed to us, full), a plot that could never be saved.

#include <optional>
#include <string>

#include "explore/options.h"

namespace skorrel::explore {

// The one-line complaint about the first such problem, with the system's error, or nothing
// when there is none. Leaves nothing behind.
std::optional<std::string> preflight_problem(const Options& options);

}  // namespace skorrel::explore
