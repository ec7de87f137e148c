#pragma once
// The human writers emit text as pieces, each flushed at once so that progress shows during
// long tests. A coloured piece sets the colour, writes, resets and flushes.

#include <string>
#include <string_view>

#include "runner/outcome.h"
#include "runner/report/report_output.h"

namespace skorrel {

class Pieces {
 public:
  Pieces(ReportOutput& out, bool paint) : out_(out), paint_(paint) {}

  void plain(std::string_view text);
  void colored(std::string_view text, unsigned color);

  // "test {} ... " or "test {} - {} ... ", padding benchmark names to `name_width`.
  void label(const TestDescriptor& desc, std::size_t name_width);
  // "\n{}:\n", the captured-output block, "\n{}:\n" and the sorted names.
  void result_section(std::string_view heading, const std::vector<CapturedTest>& entries);
  // "\ntest result: ok. 1 passed; ... finished in 3.52s\n\n".
  void summary_line(const RunSummary& summary);
  // "\nrunning {} {}{}\n".
  void running_line(std::uint64_t count, std::optional<std::uint64_t> seed);
  // "{name}: {kind}\n", one entry of a listing.
  void list_entry(const TestDescriptor& desc, std::string_view kind_word);
  // "test {} has been running for over 60 seconds\n".
  void timeout_line(const TestDescriptor& desc);

 private:
  ReportOutput& out_;
  bool paint_;
};

// The mode shown in a label ("should panic", "compile fail", "compile"), or empty.
std::string_view test_mode(const TestDescriptor& desc);

// Seconds with exactly `decimals` decimals, rounded to nearest, followed by "s".
std::string seconds_text(Duration duration, int decimals);

// "{} ns/iter (+/- {})" with thousands groups, plus " = {} MB/s" when there is a throughput.
std::string samples_text(const BenchSamples& samples);

// The log-file line of one result, ending with a line feed.
std::string result_log_line(const TestDescriptor& desc, const TestOutcome& outcome, std::optional<Duration> exec_time);

}  // namespace skorrel
