#pragma once
// One JUnit XML document for a whole run. Not streaming: keeps the results and writes the
// document when the run finishes (the declaration alone at the start).

#include <memory>
#include <vector>

#include "runner/report/report_output.h"
#include "runner/report/report_writer.h"

namespace skorrel {

class JunitWriter final : public ReportWriter {
 public:
  explicit JunitWriter(std::unique_ptr<ReportOutput> out);

  void list_start() override {}
  void list_entry(const TestDescriptor&, std::string_view) override {}
  void list_finish(std::uint64_t, std::uint64_t, std::uint64_t) override {}
  void run_start(std::uint64_t test_count, std::optional<std::uint64_t> shuffle_seed) override;
  void test_start(const TestDescriptor&) override {}
  void timeout(const TestDescriptor&) override {}
  void result(const TestDescriptor& desc, const TestOutcome& outcome, std::optional<Duration> exec_time,
              std::string_view captured, const RunSummary& summary) override;
  void run_finish(const RunSummary& summary) override;

 private:
  struct Stored {
    TestDescriptor desc;
    TestOutcome outcome;
    Duration time;
    std::string captured;
  };
  // One testcase element (none for ignored results), piece by piece.
  void write_testcase(const Stored& stored, bool show_output);

  std::unique_ptr<ReportOutput> out_;
  std::vector<Stored> results_;
};

}  // namespace skorrel
