/*
 * Declares the report writer that emits an event for every callback as it arrives, so a reader can
 * follow a run while it is still going.
 */
#pragma once
// A stream of JSON events, one object per line. Streaming and stateless.

#include <memory>

#include "runner/report/report_output.h"
#include "runner/report/report_writer.h"

namespace skorrel {

class JsonWriter final : public ReportWriter {
 public:
  explicit JsonWriter(std::unique_ptr<ReportOutput> out);

  void list_start() override;
  void list_entry(const TestDescriptor& desc, std::string_view kind_word) override;
  void list_finish(std::uint64_t tests, std::uint64_t benchmarks, std::uint64_t ignored) override;
  void run_start(std::uint64_t test_count, std::optional<std::uint64_t> shuffle_seed) override;
  void test_start(const TestDescriptor& desc) override;
  void timeout(const TestDescriptor& desc) override;
  // Of the summary, only show_output is read here; the counts go out with run_finish.
  void result(const TestDescriptor& desc, const TestOutcome& outcome, std::optional<Duration> exec_time,
              std::string_view captured, const RunSummary& summary) override;
  void run_finish(const RunSummary& summary) override;

 private:
  // Owned by the writer and dereferenced by every callback, so it must not be null.
  std::unique_ptr<ReportOutput> out_;
};

}  // namespace skorrel
