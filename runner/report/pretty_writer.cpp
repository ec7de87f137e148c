/*
 * Writes the full-length human report, one line per test. All text goes through a Pieces object
 * that writes to the output owned here; this class decides when a label appears, which colour an
 * outcome gets and which sections close the run. A test's line is made of label, outcome word,
 * optional time and line feed, and parallel_run_ decides whether the label is written at the start
 * of the test or with its result.
 */
#include "runner/report/pretty_writer.h"

namespace skorrel {
namespace {

// Adds a plural "s" for every count but 1, so zero reads "0 tests".
std::string counted(std::uint64_t count, std::string_view noun) {
  std::string text = std::to_string(count) + " " + std::string(noun);
  if (count != 1) text += "s";
  return text;
}

}  // namespace

PrettyWriter::PrettyWriter(std::unique_ptr<ReportOutput> out, bool paint, bool parallel_run, std::size_t name_width,
                           std::optional<TimeLimits> time_limits)
    : out_(std::move(out)),
      pieces_(*out_, paint),
      parallel_run_(parallel_run),
      name_width_(name_width),
      time_limits_(time_limits),
      paint_(paint) {}

void PrettyWriter::list_entry(const TestDescriptor& desc, std::string_view kind_word) {
  pieces_.list_entry(desc, kind_word);
}

void PrettyWriter::list_finish(std::uint64_t tests, std::uint64_t benchmarks, std::uint64_t) {
  // The blank line separates the entries from the totals, so an empty listing goes without it.
  if (tests + benchmarks != 0) pieces_.plain("\n");
  pieces_.plain(counted(tests, "test") + ", " + counted(benchmarks, "benchmark") + "\n");
}

void PrettyWriter::run_start(std::uint64_t test_count, std::optional<std::uint64_t> shuffle_seed) {
  pieces_.running_line(test_count, shuffle_seed);
}

void PrettyWriter::test_start(const TestDescriptor& desc) {
  // With several threads the label waits for the result, so lines of concurrent tests
  // never mix.
  if (!parallel_run_) pieces_.label(desc, name_width_);
}

void PrettyWriter::timeout(const TestDescriptor& desc) { pieces_.timeout_line(desc); }

void PrettyWriter::result(const TestDescriptor& desc, const TestOutcome& outcome, std::optional<Duration> exec_time,
                          std::string_view, const RunSummary&) {
  // The counterpart of the check in test_start: exactly one of the two writes the label, whichever
  // way the run is set.
  if (parallel_run_) pieces_.label(desc, name_width_);
  switch (outcome.kind) {
    case TestOutcome::Kind::ok: pieces_.colored("ok", color::GREEN); break;
    case TestOutcome::Kind::failed:
    case TestOutcome::Kind::failed_with_message: pieces_.colored("FAILED", color::RED); break;
    case TestOutcome::Kind::ignored:
      if (desc.ignore_message) {
        pieces_.colored("ignored, " + std::string(*desc.ignore_message), color::YELLOW);
      } else {
        pieces_.colored("ignored", color::YELLOW);
      }
      break;
    case TestOutcome::Kind::measured:
      pieces_.colored("bench", color::CYAN);
      pieces_.plain(": " + samples_text(outcome.samples));
      break;
    case TestOutcome::Kind::timed_out: pieces_.colored("FAILED (time limit exceeded)", color::RED); break;
  }
  time_suffix(desc, exec_time);
  pieces_.plain("\n");
}

void PrettyWriter::time_suffix(const TestDescriptor& desc, std::optional<Duration> exec_time) {
  // Needs both the limits and a measured time; with either missing the line ends right after the
  // outcome.
  if (!time_limits_ || !exec_time) return;
  const std::string text = " <" + seconds_text(*exec_time, 3) + ">";
  if (!paint_) {
    pieces_.plain(text);
    return;
  }
  const TimeBounds bounds = time_limits_->bounds_for(desc.kind);
  // Critical is tested first, since a time that reaches it normally reaches warn as well. Both
  // bounds are inclusive: with the default unit limits 49 ms stays plain, 50 ms is yellow and 100
  // ms is red.
  if (*exec_time >= bounds.critical) {
    pieces_.colored(text, color::RED);
  } else if (*exec_time >= bounds.warn) {
    pieces_.colored(text, color::YELLOW);
  } else {
    pieces_.plain(text);
  }
}

void PrettyWriter::run_finish(const RunSummary& summary) {
  // Printed on request even when no test passed, in which case only the headings appear.
  if (summary.show_output) pieces_.result_section("successes", summary.successes);
  // Timeouts raise failed but sit in their own list, so each list is checked for being empty
  // before its heading is printed.
  if (summary.failed != 0) {
    if (!summary.failures.empty()) pieces_.result_section("failures", summary.failures);
    if (!summary.timed_out_tests.empty()) {
      pieces_.result_section("failures (time limit exceeded)", summary.timed_out_tests);
    }
  }
  pieces_.summary_line(summary);
}

}  // namespace skorrel
