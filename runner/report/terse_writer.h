/*
 * Declares the compact ReportWriter, which keeps its own progress counters because many results
 * share one line. run_start sets the total; marks and failures then move the count on.
 */
#pragma once
// One character per test. Streaming: writes as calls arrive.

#include <cstdint>
#include <memory>

#include "runner/report/pieces.h"
#include "runner/report/report_writer.h"

namespace skorrel {

class TerseWriter final : public ReportWriter {
 public:
  TerseWriter(std::unique_ptr<ReportOutput> out, bool paint, bool parallel_run, std::size_t name_width);

  void list_start() override;
  void list_entry(const TestDescriptor& desc, std::string_view kind_word) override;
  void list_finish(std::uint64_t tests, std::uint64_t benchmarks, std::uint64_t ignored) override;
  void run_start(std::uint64_t test_count, std::optional<std::uint64_t> shuffle_seed) override;
  void test_start(const TestDescriptor& desc) override;
  void timeout(const TestDescriptor& desc) override;
  void result(const TestDescriptor& desc, const TestOutcome& outcome, std::optional<Duration> exec_time,
              std::string_view captured, const RunSummary& summary) override;
  void run_finish(const RunSummary& summary) override;

 private:
  void progress_mark();
  void short_result(std::string_view mark, unsigned color);

  // Must stay declared before pieces_, which is constructed from a reference to it.
  std::unique_ptr<ReportOutput> out_;
  Pieces pieces_;
  bool parallel_run_;
  std::size_t name_width_;
  // Passed, ignored and failed results so far; measured ones are not counted.
  std::uint64_t written_ = 0;
  // Marks on the current line; progress_mark sets it back to 0.
  std::uint64_t column_ = 0;
  std::uint64_t total_ = 0;
};

}  // namespace skorrel
