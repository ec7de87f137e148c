/*
 * Books one finished test into the running totals: each outcome kind raises one counter and files
 * the test under a matching list, or under metrics for a benchmark. The total, filtered_out and
 * exec_time fields are left alone here.
 */
#include "runner/outcome.h"

#include <utility>

namespace skorrel {

void RunSummary::count(const TestDescriptor& desc, const TestOutcome& outcome, std::string captured) {
  switch (outcome.kind) {
    case TestOutcome::Kind::ok:
      ++passed;
      successes.emplace_back(desc, std::move(captured));
      break;
    case TestOutcome::Kind::failed:
      ++failed;
      failures.emplace_back(desc, std::move(captured));
      break;
    case TestOutcome::Kind::failed_with_message:
      ++failed;
      // Captured text "out\n" with message "bad" is stored as "out\nnote: bad".
      failures.emplace_back(desc, std::move(captured) + "note: " + outcome.message);
      break;
    case TestOutcome::Kind::ignored:
      ++ignored;
      ignored_tests.emplace_back(desc, std::move(captured));
      break;
    case TestOutcome::Kind::measured:
      ++measured;
      // Keyed by name, so a second benchmark of the same name replaces the first measurement.
      metrics[std::string(desc.name)] = {outcome.samples.median, outcome.samples.deviation};
      break;
    case TestOutcome::Kind::timed_out:
      // A timeout counts as a failure but has its own list, so failed can be nonzero while
      // failures is empty.
      ++failed;
      timed_out_tests.emplace_back(desc, std::move(captured));
      break;
  }
}

}  // namespace skorrel
