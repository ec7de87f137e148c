/*
 * Declares a ReportWriter whose layout is fixed at construction: painting, a parallel or serial
 * run, the name width and optional time limits. The run loop drives it from run_start through
 * test_start and result to run_finish. A listing goes through list_start, list_entry and
 * list_finish instead, and list_start adds no text of its own.
 */
#pragma once
// The default human report: one line per test. Streaming: writes as calls arrive.

#include <memory>
#include <optional>

#include "runner/options.h"
#include "runner/report/pieces.h"
#include "runner/report/report_writer.h"

namespace skorrel {

class PrettyWriter final : public ReportWriter {
 public:
  PrettyWriter(std::unique_ptr<ReportOutput> out, bool paint, bool parallel_run, std::size_t name_width,
               std::optional<TimeLimits> time_limits);

  void list_start() override {}
  void list_entry(const TestDescriptor& desc, std::string_view kind_word) override;
  void list_finish(std::uint64_t tests, std::uint64_t benchmarks, std::uint64_t ignored) override;
  void run_start(std::uint64_t test_count, std::optional<std::uint64_t> shuffle_seed) override;
  void test_start(const TestDescriptor& desc) override;
  void timeout(const TestDescriptor& desc) override;
  void result(const TestDescriptor& desc, const TestOutcome& outcome, std::optional<Duration> exec_time,
              std::string_view captured, const RunSummary& summary) override;
  void run_finish(const RunSummary& summary) override;

 private:
  void time_suffix(const TestDescriptor& desc, std::optional<Duration> exec_time);

  std::unique_ptr<ReportOutput> out_;
  // Declared after out_, so it is constructed after the output and destroyed before it.
  Pieces pieces_;
  bool parallel_run_;
  std::size_t name_width_;
  std::optional<TimeLimits> time_limits_;
  bool paint_;
};

}  // namespace skorrel
