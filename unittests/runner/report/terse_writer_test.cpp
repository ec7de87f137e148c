// Tests runner/report/terse_writer.cpp: marks, progress marks, failure lines and the end of a
// run, compared byte for byte with colours shown as markers ("<2>.</>").

#include "runner/report/terse_writer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "unittests/runner/report/marker_terminal.h"
#include "unittests/runner/report/report_fixtures.h"
#include "unittests/support/golden.h"

namespace skorrel {
namespace {

using std::chrono::milliseconds;
using testing::descriptor;
using testing::MarkerTerminal;

struct Terse {
  explicit Terse(bool paint = true, bool parallel_run = false, std::size_t name_width = 0) {
    auto out = std::make_unique<MarkerTerminal>();
    terminal = out.get();
    writer = std::make_unique<TerseWriter>(std::move(out), paint, parallel_run, name_width);
  }
  const std::string& text() const { return terminal->text(); }

  MarkerTerminal* terminal;
  std::unique_ptr<TerseWriter> writer;
};

std::string repeated(std::string_view piece, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += piece;
  return text;
}

RunSummary passed_summary(std::uint64_t passed) {
  RunSummary summary;
  summary.total = passed;
  summary.passed = passed;
  summary.exec_time = milliseconds(10);
  return summary;
}

// 87 marks a line, each line closed by its progress mark; the last, partial line is closed
// by the line break that opens the summary.
TEST(TerseWriterTest, TwoHundredPassesFillLinesOf87Marks) {
  Terse terse;
  const TestDescriptor desc = descriptor("t");
  terse.writer->run_start(200, std::nullopt);
  for (int i = 0; i < 200; ++i) {
    terse.writer->test_start(desc);
    terse.writer->result(desc, TestOutcome::ok(), std::nullopt, "", RunSummary{});
  }
  terse.writer->run_finish(passed_summary(200));

  const std::string mark = "<2>.</>";
  EXPECT_EQ(terse.text(), "\nrunning 200 tests\n" + repeated(mark, 87) + " 87/200\n" + repeated(mark, 87) +
                              " 174/200\n" + repeated(mark, 26) +
                              "\ntest result: <2>ok</>. 200 passed; 0 failed; 0 ignored; 0 measured; 0 filtered "
                              "out; finished in 0.01s\n\n");
  EXPECT_TRUE(terse.terminal->flushed_every_piece());
}

// A failure closes the current line of marks first; its own line does not move the column,
// so marks after it start a fresh line without a progress mark.
TEST(TerseWriterTest, FailureAfterFivePassesClosesTheLineFirst) {
  Terse terse;
  terse.writer->run_start(7, std::nullopt);
  for (int i = 0; i < 5; ++i) terse.writer->result(descriptor("p"), TestOutcome::ok(), std::nullopt, "", {});
  terse.writer->result(descriptor("broken"), TestOutcome::failed(), std::nullopt, "", {});
  terse.writer->result(descriptor("broken_too"), TestOutcome::timed_out(), std::nullopt, "", {});
  terse.writer->result(descriptor("i"), TestOutcome::ignored(), std::nullopt, "", {});
  EXPECT_EQ(terse.text(), "\nrunning 7 tests\n" + repeated("<2>.</>", 5) +
                              " 5/7\nbroken --- <1>FAILED</>\nbroken_too --- <1>FAILED</>\n<3>i</>");
  EXPECT_TRUE(terse.terminal->flushed_every_piece());
}

// Failures count towards the written count shown by later progress marks.
TEST(TerseWriterTest, ProgressMarkCountsFailureLines) {
  Terse terse(false);
  terse.writer->run_start(100, std::nullopt);
  terse.writer->result(descriptor("f"), TestOutcome::failed_with_message("m"), std::nullopt, "", {});
  for (int i = 0; i < 87; ++i) terse.writer->result(descriptor("p"), TestOutcome::ok(), std::nullopt, "", {});
  EXPECT_EQ(terse.text(), "\nrunning 100 tests\nf --- FAILED\n" + repeated(".", 87) + " 88/100\n");
}

// Only padded (benchmark) names get a label at start, and only in serial runs; in parallel
// runs a measured result brings its own label.
TEST(TerseWriterTest, BenchmarksGetLabels) {
  TestDescriptor bench = descriptor("bench_a");
  bench.padded = true;
  const TestOutcome measured = TestOutcome::measured({12.5, 1, 0, 0});

  Terse serial(true, false, 8);
  serial.writer->test_start(descriptor("plain"));
  serial.writer->test_start(bench);
  serial.writer->result(bench, measured, std::nullopt, "", {});
  EXPECT_EQ(serial.text(), "test bench_a  ... <6>bench</>:          12.50 ns/iter (+/- 1.00)\n");

  Terse parallel(true, true, 8);
  parallel.writer->test_start(bench);
  parallel.writer->result(bench, measured, std::nullopt, "", {});
  EXPECT_EQ(parallel.text(), serial.text());
}

TEST(TerseWriterTest, FailuresSectionAndSummary) {
  Terse terse(false);
  RunSummary summary;
  summary.failed = 2;
  summary.passed = 1;
  summary.exec_time = milliseconds(2610);
  summary.show_output = true;
  summary.successes = {{descriptor("ok_one"), "fine\n"}};
  summary.failures = {{descriptor("b"), "b out\n"}, {descriptor("a"), ""}};
  terse.writer->run_finish(summary);
  testing::expect_golden(terse.text(), "report/golden/terse_failures_section_and_summary.txt");
}

// Terse has no time-limit section: when every failure timed out, the failures section is
// written empty.
TEST(TerseWriterTest, TimedOutOnlyGivesAnEmptyFailuresSection) {
  Terse terse(false);
  RunSummary summary;
  summary.failed = 1;
  summary.timed_out_tests = {{descriptor("slow"), "out\n"}};
  terse.writer->run_finish(summary);
  EXPECT_EQ(terse.text(), "\nfailures:\n\nfailures:\n"
                          "\ntest result: FAILED. 0 passed; 1 failed; 0 ignored; 0 measured; 0 filtered out\n\n");
}

struct IgnoreLineCase {
  const char* label;
  std::uint64_t total;
  std::optional<std::string_view> message;
  std::string tail;
};

class TerseIgnoreLineTest : public ::testing::TestWithParam<IgnoreLineCase> {};

// The ignore message line follows the summary only for a run of one test that was ignored
// with a message.
TEST_P(TerseIgnoreLineTest, FollowsTheSummary) {
  const IgnoreLineCase& c = GetParam();
  Terse terse(false);
  terse.writer->run_start(c.total, std::nullopt);
  RunSummary summary;
  summary.ignored = 1;
  summary.ignored_tests = {{testing::ignored(descriptor("skipped"), c.message), ""}};
  terse.writer->run_finish(summary);
  const std::string running = "\nrunning " + std::to_string(c.total) + (c.total == 1 ? " test\n" : " tests\n");
  EXPECT_EQ(terse.text(), running + "\ntest result: ok. 0 passed; 0 failed; 1 ignored; 0 measured; 0 filtered out\n\n" +
                              c.tail);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TerseIgnoreLineTest,
    ::testing::Values(IgnoreLineCase{"one_with_message", 1, "not today",
                                     "test: skipped, ignore_message: not today\n\n"},
                      IgnoreLineCase{"one_without_message", 1, std::nullopt, ""},
                      IgnoreLineCase{"two_tests", 2, "not today", ""}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(TerseWriterTest, ListingIsEntriesOnly) {
  Terse terse;
  terse.writer->list_start();
  terse.writer->list_entry(descriptor("a"), "test");
  terse.writer->list_entry(descriptor("b"), "benchmark");
  terse.writer->list_finish(1, 1, 0);
  EXPECT_EQ(terse.text(), "a: test\nb: benchmark\n");
}

TEST(TerseWriterTest, TimeoutWarningLine) {
  Terse terse;
  terse.writer->timeout(descriptor("slow"));
  EXPECT_EQ(terse.text(), "test slow has been running for over 60 seconds\n");
}

}  // namespace
}  // namespace skorrel
