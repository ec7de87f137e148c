#pragma once
// The processes a run left behind, found by a variable of their environment. Reads /proc;
// where there is none, process_scan_available() says so and nothing is ever found.

#include <string_view>
#include <vector>

namespace skorrel::testing {

// Whether this system lets the scan read other processes' environments.
bool process_scan_available();

// Ids of the live processes whose environment holds a variable `name` whose value starts
// with `prefix` (zombies have no environment left and are not counted).
std::vector<int> processes_with_env(std::string_view name, std::string_view prefix);

// Polls until no process matches as above; false when some still do after `limit_seconds`.
bool processes_gone(std::string_view name, std::string_view prefix, int limit_seconds);

}  // namespace skorrel::testing
