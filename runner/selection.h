#pragma once
// Narrowing the test table to the entries a run or listing uses.

#include <span>
#include <string_view>
#include <vector>

#include "runner/options.h"

namespace skorrel {

// Whether `name` matches `pattern`: equal with `exact`, else containing it.
bool name_matches(std::string_view name, std::string_view pattern, bool exact);

// The selected entries, copied, in table order, with `ignore` adjusted by the ignored mode.
std::vector<TestDescriptor> select_tests(std::span<const TestDescriptor> table, const RunnerOptions& options);

}  // namespace skorrel
