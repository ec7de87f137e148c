/*
 * Prints one mark for a passed or ignored test and a line of text for a failed or measured one.
 * run_start stores the total that progress marks show; short_result then advances two counters,
 * one for the whole run and one for the current line. run_finish adds the detail sections and the
 * summary.
 */
#include "runner/report/terse_writer.h"

namespace skorrel {
namespace {

// A line of marks holds this many marks before its progress mark.
constexpr std::uint64_t MARKS_PER_LINE = 88;

}  // namespace

TerseWriter::TerseWriter(std::unique_ptr<ReportOutput> out, bool paint, bool parallel_run, std::size_t name_width)
    : out_(std::move(out)), pieces_(*out_, paint), parallel_run_(parallel_run), name_width_(name_width) {}

void TerseWriter::list_start() {}

void TerseWriter::list_entry(const TestDescriptor& desc, std::string_view kind_word) {
  pieces_.list_entry(desc, kind_word);
}

void TerseWriter::list_finish(std::uint64_t, std::uint64_t, std::uint64_t) {}

void TerseWriter::run_start(std::uint64_t test_count, std::optional<std::uint64_t> shuffle_seed) {
  total_ = test_count;
  pieces_.running_line(test_count, shuffle_seed);
}

void TerseWriter::test_start(const TestDescriptor& desc) {
  // In a parallel run other results may come between a test's start and its result, so the label
  // waits for result.
  if (!parallel_run_ && desc.padded) pieces_.label(desc, name_width_);
}

void TerseWriter::timeout(const TestDescriptor& desc) { pieces_.timeout_line(desc); }

void TerseWriter::progress_mark() {
  pieces_.plain(" " + std::to_string(written_) + "/" + std::to_string(total_) + "\n");
  column_ = 0;
}

void TerseWriter::short_result(std::string_view mark, unsigned color) {
  pieces_.colored(mark, color);
  ++written_;
  ++column_;
  if (column_ % MARKS_PER_LINE == MARKS_PER_LINE - 1) progress_mark();
}

void TerseWriter::result(const TestDescriptor& desc, const TestOutcome& outcome, std::optional<Duration>,
                         std::string_view, const RunSummary&) {
  switch (outcome.kind) {
    case TestOutcome::Kind::ok: short_result(".", color::GREEN); break;
    case TestOutcome::Kind::ignored: short_result("i", color::YELLOW); break;
    case TestOutcome::Kind::failed:
    case TestOutcome::Kind::failed_with_message:
    case TestOutcome::Kind::timed_out:
      // Ends the line of marks before written_ counts this failure: with 3 of 10 done it reads
      // 3/10. When column_ is 0 there are no marks to end.
      if (column_ != 0) progress_mark();
      ++written_;
      pieces_.plain(std::string(desc.name) + " --- ");
      pieces_.colored("FAILED", color::RED);
      pieces_.plain("\n");
      break;
    case TestOutcome::Kind::measured:
      // test_start wrote no label in a parallel run, so it is written here. A measured result
      // leaves written_ and column_ alone.
      if (parallel_run_) pieces_.label(desc, name_width_);
      pieces_.colored("bench", color::CYAN);
      pieces_.plain(": " + samples_text(outcome.samples) + "\n");
      break;
  }
}

void TerseWriter::run_finish(const RunSummary& summary) {
  if (summary.show_output) pieces_.result_section("successes", summary.successes);
  // The terse report has no section of its own for timed-out tests.
  if (summary.failed != 0) pieces_.result_section("failures", summary.failures);
  pieces_.summary_line(summary);
  // When the run's only test was ignored with a message, that message follows the summary.
  if (total_ == 1 && summary.ignored_tests.size() == 1 && summary.ignored_tests.front().first.ignore_message) {
    const TestDescriptor& desc = summary.ignored_tests.front().first;
    pieces_.plain("test: " + std::string(desc.name) + ", ignore_message: " + std::string(*desc.ignore_message) +
                  "\n\n");
  }
}

}  // namespace skorrel
