// Tests runner/report/pretty_writer.cpp: whole reports compared byte for byte, colours shown
// as markers ("<2>ok</>").

#include "runner/report/pretty_writer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "unittests/runner/report/marker_terminal.h"
#include "unittests/runner/report/report_fixtures.h"
#include "unittests/support/golden.h"
#include "unittests/support/case_names.h"

namespace skorrel {
namespace {

using std::chrono::milliseconds;
using testing::descriptor;
using testing::MarkerTerminal;

// Feeds PrettyWriter the calls of a run and compares the text that a MarkerTerminal collected.
// Pretty builds the pair and keeps a view of the terminal, while summary_after supplies the
// counts, since the closing line repeats the summary given to run_finish and does not depend on
// earlier result calls. Some tests play a whole run; others make one or two calls to pin down a
// single line or section. Serial and parallel runs differ in when a test's label is written, so
// many tests choose the mode on purpose.
constexpr std::string_view RACE = "stream_and_hook_check_deliver_exactly_once";

// A pretty writer over a marker terminal that the test can read after the writer took it.
struct Pretty {
  // By default the writer paints, runs serially, pads no names and has no time limits. Tests that
  // compare plain text pass false first.
  explicit Pretty(bool paint = true, bool parallel_run = false, std::size_t name_width = 0,
                  std::optional<TimeLimits> limits = std::nullopt) {
    auto out = std::make_unique<MarkerTerminal>();
    // The pointer must be taken before the move below, which leaves `out` empty.
    terminal = out.get();
    writer = std::make_unique<PrettyWriter>(std::move(out), paint, parallel_run, name_width, limits);
  }
  const std::string& text() const { return terminal->text(); }

  // Not owned: it points into the output held by `writer` and is valid only as long as that writer
  // lives.
  MarkerTerminal* terminal;
  std::unique_ptr<PrettyWriter> writer;
};

// The total covers passed and failed tests only. Callers add filtered-out counts, failures or
// other lists themselves, and nothing here checks that the lists agree with the counts.
RunSummary summary_after(std::uint64_t passed, std::uint64_t failed, Duration exec_time) {
  RunSummary summary;
  summary.total = passed + failed;
  summary.passed = passed;
  summary.failed = failed;
  summary.exec_time = exec_time;
  return summary;
}

struct SampleCase {
  bool paint;
  bool parallel_run;
};

class PrettySampleTest : public ::testing::TestWithParam<SampleCase> {};

// With or without colour and threads, the text is the report every user sees for this
// program's single test; colour only adds markers around the result words.
TEST_P(PrettySampleTest, PassingRunIsTheFirstSample) {
  // In the serial rows test_start writes the label, in the parallel ones result does. With a
  // single test both orders must produce the same text.
  Pretty pretty(GetParam().paint, GetParam().parallel_run);
  const TestDescriptor race = descriptor(RACE);
  pretty.writer->run_start(1, std::nullopt);
  pretty.writer->test_start(race);
  // The summary passed along with a result is all zeros, as its counts have no place in the result
  // line.
  pretty.writer->result(race, TestOutcome::ok(), std::nullopt, "", summary_after(0, 0, {}));
  pretty.writer->run_finish(summary_after(1, 0, milliseconds(3520)));

  // Only the word is painted. The full stop after it in the closing line stays outside the
  // markers.
  const std::string ok = GetParam().paint ? "<2>ok</>" : "ok";
  EXPECT_EQ(pretty.text(), "\nrunning 1 test\ntest stream_and_hook_check_deliver_exactly_once ... " + ok +
                               "\n\ntest result: " + ok +
                               ". 1 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out; finished in 3.52s\n\n");
  EXPECT_TRUE(pretty.terminal->flushed_every_piece());
}

// The captured text is handed over twice, but appears once: the result line ignores it, and the
// block under "failures:" is built from the summary's list.
TEST_P(PrettySampleTest, FailingRunIsTheSecondSample) {
  Pretty pretty(GetParam().paint, GetParam().parallel_run);
  const TestDescriptor race = descriptor(RACE);
  const std::string captured = "\nthread 'stream_and_hook_check_deliver_exactly_once' panicked at here:\nboom\n";
  pretty.writer->run_start(1, std::nullopt);
  pretty.writer->test_start(race);
  pretty.writer->result(race, TestOutcome::failed(), std::nullopt, captured, summary_after(0, 0, {}));
  RunSummary summary = summary_after(0, 1, milliseconds(2610));
  // Without this entry the failure would be counted but have no block and no name in the list.
  summary.failures.emplace_back(race, captured);
  pretty.writer->run_finish(summary);

  const std::string failed = GetParam().paint ? "<1>FAILED</>" : "FAILED";
  // The captured text begins with a line feed, hence the empty line below the "stdout" heading. It
  // also ends with one, and the writer adds another before the second "failures:" heading, which
  // brings its own, so two empty lines stand between them.
  EXPECT_EQ(pretty.text(), "\nrunning 1 test\n"
                           "test stream_and_hook_check_deliver_exactly_once ... " + failed + "\n"
                           "\nfailures:\n"
                           "\n---- stream_and_hook_check_deliver_exactly_once stdout ----\n" + captured + "\n"
                           "\nfailures:\n"
                           "    stream_and_hook_check_deliver_exactly_once\n"
                           "\ntest result: " + failed +
                           ". 0 passed; 1 failed; 0 ignored; 0 measured; 0 filtered out; finished in 2.61s\n\n");
  EXPECT_TRUE(pretty.terminal->flushed_every_piece());
}

INSTANTIATE_TEST_SUITE_P(PaintAndThreads, PrettySampleTest,
                         ::testing::Values(SampleCase{false, false}, SampleCase{false, true}, SampleCase{true, false},
                                           SampleCase{true, true}),
                         skorrel::testing::NumberedCases());

// Under no-capture there is no block: the heading twice, then the name.
TEST(PrettyWriterTest, FailureWithoutCaptureShowsHeadingsAndName) {
  // No start or result is needed, because run_finish works from the summary alone. The empty
  // captured text is what suppresses the block.
  Pretty pretty(false);
  RunSummary summary = summary_after(0, 1, milliseconds(10));
  summary.failures.emplace_back(descriptor(RACE), "");
  pretty.writer->run_finish(summary);
  EXPECT_EQ(pretty.text(), "\nfailures:\n\nfailures:\n    stream_and_hook_check_deliver_exactly_once\n"
                           "\ntest result: FAILED. 0 passed; 1 failed; 0 ignored; 0 measured; 0 filtered out; "
                           "finished in 0.01s\n\n");
}

TEST(PrettyWriterTest, EmptySelectionCountsTheTestAsFilteredOut) {
  Pretty pretty;
  // A run of zero tests uses the plural, and with no failures it still ends in "ok".
  pretty.writer->run_start(0, std::nullopt);
  RunSummary summary = summary_after(0, 0, {});
  summary.filtered_out = 1;
  pretty.writer->run_finish(summary);
  EXPECT_EQ(pretty.text(), "\nrunning 0 tests\n\ntest result: <2>ok</>. 0 passed; 0 failed; 0 ignored; 0 measured; "
                           "1 filtered out; finished in 0.00s\n\n");
}

TEST(PrettyWriterTest, RunningLineNamesTheShuffleSeed) {
  Pretty pretty;
  pretty.writer->run_start(2, 42);
  EXPECT_EQ(pretty.text(), "\nrunning 2 tests (shuffle seed: 42)\n");
}

// An empty optional means ignored without a reason, which is a different line from ignored with
// one.
TestDescriptor with_message(std::optional<std::string_view> message) {
  return testing::ignored(descriptor("t"), message);
}

// Marks the name for padding to the writer's name width. Descriptors without this flag are written
// at their own length even when a width is set.
TestDescriptor benchmark(std::string_view name) {
  TestDescriptor desc = descriptor(name);
  desc.padded = true;
  return desc;
}

// The expected message "boom" does not reach the report; the label only gains " - should panic".
TestDescriptor should_panic() {
  TestDescriptor desc = descriptor("t");
  desc.should_panic = ShouldPanic::with_message("boom");
  return desc;
}

// The line is the complete output for the result, including markers and the final line feed.
struct PrettyResultCase {
  const char* label;
  TestDescriptor desc;
  TestOutcome outcome;
  std::string line;
};

class PrettyResultTest : public ::testing::TestWithParam<PrettyResultCase> {};

// With several threads the label comes with the result, so each case is one whole line.
TEST_P(PrettyResultTest, WritesOneLinePerResult) {
  // Width 9 lies between the two benchmark names: "bench_a" has 7 characters and gets two spaces,
  // while "bench_long" has 10 and is neither padded nor cut.
  Pretty pretty(true, true, 9);
  // No test_start comes first, so the label has to come from this call. The word "captured" is in
  // no expected line, which shows that output is not printed beside the result.
  pretty.writer->result(GetParam().desc, GetParam().outcome, std::nullopt, "captured", RunSummary{});
  EXPECT_EQ(pretty.text(), GetParam().line);
  EXPECT_TRUE(pretty.terminal->flushed_every_piece());
}

// Foreground 2 marks ok, 1 both kinds of failure, 3 ignored and 6 bench. An ignore reason and the
// time limit note are inside the painted part, whereas a failure message is left out altogether.
// For benchmarks the paint ends before the colon, so the figures stay plain.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, PrettyResultTest,
    ::testing::Values(
        PrettyResultCase{"ok", descriptor("t"), TestOutcome::ok(), "test t ... <2>ok</>\n"},
        PrettyResultCase{"failed", descriptor("t"), TestOutcome::failed(), "test t ... <1>FAILED</>\n"},
        PrettyResultCase{"message_not_shown", descriptor("t"), TestOutcome::failed_with_message("why"),
                         "test t ... <1>FAILED</>\n"},
        PrettyResultCase{"ignored", with_message(std::nullopt), TestOutcome::ignored(), "test t ... <3>ignored</>\n"},
        PrettyResultCase{"ignored_message", with_message("later"), TestOutcome::ignored(),
                         "test t ... <3>ignored, later</>\n"},
        PrettyResultCase{"timed_out", descriptor("t"), TestOutcome::timed_out(),
                         "test t ... <1>FAILED (time limit exceeded)</>\n"},
        PrettyResultCase{"measured_padded", benchmark("bench_a"), TestOutcome::measured({1234567.891, 12.5, 0, 0}),
                         "test bench_a   ... <6>bench</>:   1,234,567.89 ns/iter (+/- 12.50)\n"},
        PrettyResultCase{"throughput", benchmark("bench_long"), TestOutcome::measured({100, 0, 0, 7}),
                         "test bench_long ... <6>bench</>:         100.00 ns/iter (+/- 0.00) = 7 MB/s\n"},
        PrettyResultCase{"mode", should_panic(), TestOutcome::ok(), "test t - should panic ... <2>ok</>\n"}),
    [](const auto& info) { return std::string(info.param.label); });

// In serial runs the label goes out before the test runs, so it shows while the test does.
TEST(PrettyWriterTest, SerialRunWritesTheLabelAtStart) {
  Pretty pretty;
  pretty.writer->test_start(descriptor("t"));
  // No line feed yet: the line stays open for the result word.
  EXPECT_EQ(pretty.text(), "test t ... ");
  pretty.writer->timeout(descriptor("t"));
  // The notice lands on the open line, so it repeats the test's name in full and then ends the
  // line.
  EXPECT_EQ(pretty.text(), "test t ... test t has been running for over 60 seconds\n");
}

// `limits` says whether the writer gets time limits at all. The suffix is everything between the
// result word and the line feed, including its leading space, which falls inside the markers when
// the time is coloured.
struct SuffixCase {
  const char* label;
  TestKind kind;
  std::optional<Duration> exec_time;
  bool paint;
  bool limits;
  std::string suffix;
};

class PrettyTimeSuffixTest : public ::testing::TestWithParam<SuffixCase> {};

TEST_P(PrettyTimeSuffixTest, ColoursTheDurationByItsKindsLimits) {
  const SuffixCase& c = GetParam();
  // A default TimeLimits is used, so the table below also fixes the default thresholds for the
  // kinds it lists.
  Pretty pretty(c.paint, true, 0, c.limits ? std::optional<TimeLimits>(TimeLimits{}) : std::nullopt);
  pretty.writer->result(descriptor("t", c.kind), TestOutcome::ok(), c.exec_time, "", RunSummary{});
  const std::string ok = c.paint ? "<2>ok</>" : "ok";
  EXPECT_EQ(pretty.text(), "test t ... " + ok + c.suffix + "\n");
}

// A limit counts as reached at its exact value: for integration tests 499 ms is plain, 500 ms is a
// warning in colour 3 and 1000 ms is critical in colour 1. Unit tests switch at 50 and 100 ms,
// unknown ones at 60 and 120 s. Times have three decimals, so 12,345 µs becomes 0.012. Without
// limits the time is left out even when one was measured, and without a time the limits add
// nothing.
INSTANTIATE_TEST_SUITE_P(
    Limits, PrettyTimeSuffixTest,
    ::testing::Values(
        SuffixCase{"below_warn", TestKind::integration, milliseconds(499), true, true, " <0.499s>"},
        SuffixCase{"warn", TestKind::integration, milliseconds(500), true, true, "<3> <0.500s></>"},
        SuffixCase{"warn_unpainted", TestKind::integration, milliseconds(500), false, true, " <0.500s>"},
        SuffixCase{"critical", TestKind::integration, milliseconds(1000), true, true, "<1> <1.000s></>"},
        SuffixCase{"critical_unpainted", TestKind::integration, milliseconds(1000), false, true, " <1.000s>"},
        SuffixCase{"unit_warn", TestKind::unit, milliseconds(50), true, true, "<3> <0.050s></>"},
        SuffixCase{"unit_critical", TestKind::unit, milliseconds(100), true, true, "<1> <0.100s></>"},
        SuffixCase{"unknown_below", TestKind::unknown, std::chrono::seconds(59), true, true, " <59.000s>"},
        SuffixCase{"unknown_warn", TestKind::unknown, std::chrono::seconds(60), true, true, "<3> <60.000s></>"},
        SuffixCase{"unknown_critical", TestKind::unknown, std::chrono::seconds(120), true, true,
                   "<1> <120.000s></>"},
        SuffixCase{"rounded", TestKind::integration, std::chrono::microseconds(12'345), true, true, " <0.012s>"},
        SuffixCase{"no_time", TestKind::integration, std::nullopt, true, true, ""},
        SuffixCase{"no_limits", TestKind::integration, milliseconds(1000), true, false, ""}),
    [](const auto& info) { return std::string(info.param.label); });

// Blocks keep arrival order; the name lists are sorted; the timed-out section follows the
// failures section; successes only with show-output.
TEST(PrettyWriterTest, SectionsOfARun) {
  Pretty pretty(false);
  // Three failures are counted for two failed tests and one timed-out test, as a timeout counts as
  // failed too.
  RunSummary summary = summary_after(2, 3, milliseconds(1234));
  summary.show_output = true;
  // Both lists are given in reverse alphabetical order, so that arrival order and sorted order
  // differ in the text.
  summary.successes = {{descriptor("zeta"), "z says hi\n"}, {descriptor("alpha"), ""}};
  summary.failures = {{descriptor("c_fail"), "c out\n"}, {descriptor("a_fail"), "a out\n"}};
  summary.timed_out_tests = {{descriptor("slow"), ""}};
  pretty.writer->run_finish(summary);
  testing::expect_golden(pretty.text(), "report/golden/pretty_sections_of_a_run.txt");
}

// Captured output that is not UTF-8 is shown with replacement characters.
TEST(PrettyWriterTest, SectionDecodesCapturedOutputLossily) {
  Pretty pretty(false);
  RunSummary summary = summary_after(0, 1, {});
  // The byte 0xFF cannot occur in UTF-8. The space after the escape matters: a "b" directly behind
  // it would be read as another hex digit.
  summary.failures = {{descriptor("t"), "bad \xff byte\n"}};
  pretty.writer->run_finish(summary);
  // Searches for the block alone, with U+FFFD in its UTF-8 form EF BF BD, because other tests
  // cover the surrounding report.
  EXPECT_NE(pretty.text().find("---- t stdout ----\nbad \xEF\xBF\xBD byte\n\n"), std::string::npos) << pretty.text();
}

// Only timed-out tests: no failures section at all, only the time-limit one.
TEST(PrettyWriterTest, OnlyTimedOutTestsGetOnlyTheirSection) {
  Pretty pretty(false);
  RunSummary summary = summary_after(0, 1, milliseconds(0));
  summary.timed_out_tests = {{descriptor("slow"), ""}};
  pretty.writer->run_finish(summary);
  // The heading comes twice with nothing between, as the test has no output to show. Comparing
  // from the very start proves that no plain "failures:" section precedes it.
  EXPECT_TRUE(pretty.text().starts_with("\nfailures (time limit exceeded):\n\nfailures (time limit exceeded):\n"))
      << pretty.text();
}

// The tail is all that follows the entry, including the empty line where there is one.
struct ListCase {
  std::uint64_t tests;
  std::uint64_t benchmarks;
  std::string tail;
};

class PrettyListTest : public ::testing::TestWithParam<ListCase> {};

// A listing is never coloured, whatever the output can do.
TEST_P(PrettyListTest, ListsEntriesThenCounts) {
  // Painting is left on here, so a coloured listing would show up as markers.
  Pretty pretty;
  pretty.writer->list_start();
  pretty.writer->list_entry(descriptor(RACE), "test");
  // The third argument, 3, appears in no expected tail.
  pretty.writer->list_finish(GetParam().tests, GetParam().benchmarks, 3);
  EXPECT_EQ(pretty.text(), "stream_and_hook_check_deliver_exactly_once: test\n" + GetParam().tail);
}

// Exactly 1 takes the singular; 0 and 2 take the plural. With both counts at zero the separating
// empty line disappears. The last row still lists one entry, so the counts come from the arguments
// and not from the entries written.
INSTANTIATE_TEST_SUITE_P(Counts, PrettyListTest,
                         ::testing::Values(ListCase{1, 0, "\n1 test, 0 benchmarks\n"},
                                           ListCase{2, 1, "\n2 tests, 1 benchmark\n"},
                                           ListCase{0, 0, "0 tests, 0 benchmarks\n"}),
                         skorrel::testing::NumberedCases());

}  // namespace
}  // namespace skorrel
