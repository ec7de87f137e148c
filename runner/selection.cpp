/*
 * Narrows the test table for one run: each entry must pass the name filters, the skip patterns,
 * the should-panic exclusion and the ignored mode, and the survivors are copied in table order.
 */
#include "runner/selection.h"

#include <algorithm>

namespace skorrel {
namespace {

bool matches_any(std::string_view name, const std::vector<std::string>& patterns, bool exact) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const std::string& pattern) { return name_matches(name, pattern, exact); });
}

}  // namespace

bool name_matches(std::string_view name, std::string_view pattern, bool exact) {
  return exact ? name == pattern : name.find(pattern) != std::string_view::npos;
}

std::vector<TestDescriptor> select_tests(std::span<const TestDescriptor> table, const RunnerOptions& options) {
  std::vector<TestDescriptor> selected;
  selected.reserve(table.size());
  for (const TestDescriptor& desc : table) {
    // An empty filter list selects every name, while matches_any over an empty list is false;
    // without the emptiness check, a run with no filters would select nothing.
    if (!options.filters.empty() && !matches_any(desc.name, options.filters, options.exact)) continue;
    if (matches_any(desc.name, options.skip, options.exact)) continue;
    if (options.exclude_should_panic && desc.should_panic.expects_panic()) continue;
    if (options.ignored_mode == IgnoredMode::only && !desc.ignore) continue;
    selected.push_back(desc);
    // Cleared on the copy only, so the entry in the table keeps its own flag.
    if (options.ignored_mode != IgnoredMode::normal) selected.back().ignore = false;
  }
  return selected;
}

}  // namespace skorrel
