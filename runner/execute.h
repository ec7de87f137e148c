#pragma once
// Running one test on the calling thread and deciding its outcome.

#include <cstddef>
#include <optional>

#include "failure/panic.h"
#include "runner/options.h"
#include "runner/outcome.h"

namespace skorrel {

struct ExecutionSettings {
  bool capture = true;
  std::optional<TimeLimits> time_limits;
  bool measure_benchmarks = false;  // run benchmark entries as measurements
};

// Runs the entry (capturing its prints unless capture is off, timing it when time limits
// are in force) and returns what the test thread hands back.
FinishedTest execute_test(std::size_t id, const TestDescriptor& desc, const ExecutionSettings& settings);

// The outcome of a test that ran, from its should-panic setting and its panic, if any.
TestOutcome decide_outcome(const TestDescriptor& desc, const std::optional<Panic>& panic);

// "test did not panic as expected[ at path:line:col]".
std::string did_not_panic_text(const TestDescriptor& desc);

namespace detail {
// The frame that marks the test's boundary in backtraces.
[[gnu::noinline]] int call_test_body(const TestDescriptor& desc, Bencher* bencher);
}  // namespace detail

}  // namespace skorrel
