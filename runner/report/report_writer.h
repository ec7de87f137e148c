#pragma once
// The interface every report format implements. Called from the runner's main thread only.
// Every operation throws platform::OsError when its output fails.

#include <cstdint>
#include <optional>
#include <string_view>

#include "runner/outcome.h"

namespace skorrel {

class ReportWriter {
 public:
  virtual ~ReportWriter() = default;

  virtual void list_start() = 0;
  // `kind_word` is "test" or "benchmark".
  virtual void list_entry(const TestDescriptor& desc, std::string_view kind_word) = 0;
  virtual void list_finish(std::uint64_t tests, std::uint64_t benchmarks, std::uint64_t ignored) = 0;

  virtual void run_start(std::uint64_t test_count, std::optional<std::uint64_t> shuffle_seed) = 0;
  virtual void test_start(const TestDescriptor& desc) = 0;
  virtual void timeout(const TestDescriptor& desc) = 0;
  // `summary` does not count this result yet.
  virtual void result(const TestDescriptor& desc, const TestOutcome& outcome, std::optional<Duration> exec_time,
                      std::string_view captured, const RunSummary& summary) = 0;
  // Ends the run's report. Whether the run failed is not the report's to say: the run loop
  // decides the exit status from the summary, whatever the format.
  virtual void run_finish(const RunSummary& summary) = 0;
};

// A test is reported as running too long after this many seconds.
inline constexpr unsigned TIMEOUT_WARNING_SECONDS = 60;

}  // namespace skorrel
