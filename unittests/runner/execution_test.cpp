// End-to-end tests of running tests: outcomes, captured failure reports, summaries and exit
// statuses, through the synthetic executable. Whole outputs are kept in golden/execution/.

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "platform/fast_fail.h"
#include "unittests/support/golden.h"
#include "unittests/support/report_mask.h"
#include "unittests/support/run_exe.h"

namespace skorrel {
namespace {

using testing::ExeResult;
using testing::mask_durations;
using testing::mask_report;
using testing::run_exe;

using testing::Env;

// SYNTH_TABLE names the set of tests that the synthetic executable runs. `env` is taken by value,
// so the variable is added to a copy.
ExeResult run_table(const std::string& table, Env env = {}, std::vector<std::string> args = {}) {
  env.emplace_back("SYNTH_TABLE", table);
  return run_exe(SYNTHETIC_TESTS_EXE, args, env);
}

// Holds the line end too, so a search for it finds the whole line.
const char* const HINT = "note: run with `SKORREL_BACKTRACE=1` environment variable to display a backtrace\n";

TEST(Execution, PassingRunPrintsTheShortReport) {
  // Both thread counts are held against one golden file: the report must not show how many threads
  // ran the test.
  for (const char* threads : {"1", "4"}) {
    const ExeResult result = run_table("single_pass", {{"SKORREL_TEST_THREADS", threads}});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    SCOPED_TRACE(threads);
    testing::expect_golden(mask_durations(result.out), "golden/execution/single_pass.txt");
  }
}

TEST(Execution, FailingTestShowsItsCapturedReportInTheFailuresSection) {
  const ExeResult result = run_table("single_fail");
  EXPECT_EQ(result.status, 101);
  // The panic report was captured with the test's output and is shown on standard output, so
  // nothing may reach standard error.
  EXPECT_EQ(result.err, "");
  testing::expect_golden(mask_report(result.out), "golden/execution/single_fail.txt");
}

// The run loop decides the exit status from the counts, not the report: every format ends a
// run the same way.
TEST(Execution, ExitStatusIsTheSameInEveryFormat) {
  struct Case {
    const char* table;
    int status;
  };
  // json and junit are accepted only behind the gate, so all four formats are run with it open;
  // pretty and terse don't need it.
  for (const char* format : {"pretty", "terse", "json", "junit"}) {
    for (const Case c : {Case{"single_pass", 0}, Case{"single_fail", 101}, Case{"empty", 0}}) {
      const ExeResult result =
          run_table(c.table, {{"SKORREL_BOOTSTRAP", "1"}}, {"-Z", "unstable-options", "--format", format});
      EXPECT_EQ(result.status, c.status) << format << " " << c.table << "\n" << result.out << result.err;
    }
  }
}

TEST(Execution, HintFollowsOnlyTheFirstReportOfTheProcess) {
  // With two threads either test may fail first, so the check counts the hints in the whole output
  // and doesn't tie the hint to one of the names.
  for (const char* threads : {"1", "2"}) {
    const ExeResult result = run_table("two_failures", {{"SKORREL_TEST_THREADS", threads}});
    EXPECT_EQ(result.status, 101);
    std::size_t hints = 0;
    // Each search starts one character behind the last match, so a second hint anywhere in the
    // output would be counted.
    for (std::size_t at = result.out.find(HINT); at != std::string::npos; at = result.out.find(HINT, at + 1)) ++hints;
    EXPECT_EQ(hints, 1u) << result.out;
    EXPECT_NE(result.out.find("thread 'first_fails'"), std::string::npos);
    EXPECT_NE(result.out.find("thread 'second_fails'"), std::string::npos);
  }
}

TEST(Execution, EveryOutcomeIsReportedAndCounted) {
  // With three threads the tests may finish in any order, so single lines are searched for rather
  // than a golden file compared.
  for (const char* threads : {"1", "3"}) {
    const ExeResult result = run_table("outcomes", {{"SKORREL_TEST_THREADS", threads}});
    EXPECT_EQ(result.status, 101);
    const std::string out = mask_report(result.out);
    // The counts follow from the six names: a passes; b, e and f fail; c and d are ignored. Test e
    // fails by returning status 3 and f by an exception that is not a panic. The list of failures
    // is one piece, so its order is checked too and must not depend on which test ended first.
    for (const char* line : {
             "test a_passes ... ok\n",
             "test b_fails ... FAILED\n",
             "test c_ignored ... ignored\n",
             "test d_ignored_with_message ... ignored, not today\n",
             "test e_status ... FAILED\n",
             "test f_foreign ... FAILED\n",
             "the test returned a termination value with a non-zero status code (3) which indicates a failure\n",
             "uncaught exception of type std::runtime_error: plain exception\n",
             "\nfailures:\n    b_fails\n    e_status\n    f_foreign\n",
             "test result: FAILED. 1 passed; 3 failed; 2 ignored; 0 measured; 0 filtered out; finished in #.##s\n\n",
         }) {
      EXPECT_NE(out.find(line), std::string::npos) << "missing: " << line << "\nin:\n" << out;
    }
    // A passing test's output is not shown without show-output.
    EXPECT_EQ(out.find("hello from a passing test"), std::string::npos);
  }
}

TEST(Execution, ShouldPanicInItsThreeForms) {
  const ExeResult result = run_table("should_panic", {{"SKORREL_TEST_THREADS", "1"}});
  EXPECT_EQ(result.status, 101);
  const std::string out = mask_report(result.out);
  // The expected text is searched for inside the message: "other" does not occur in "boom: the
  // expected text", so c fails although it did panic. Test d fails because nothing was thrown, and
  // e because an int payload has no text to search. Only a and b pass, which gives the 2 and 3 of
  // the summary.
  for (const char* piece : {
           "test a_expected_any - should panic ... ok\n",
           "test b_expected_text - should panic ... ok\n",
           "test c_wrong_text - should panic ... FAILED\n",
           "test d_no_panic - should panic ... FAILED\n",
           "test e_non_text - should panic ... FAILED\n",
           "note: panic did not contain expected string\n"
           "      panic message: \"boom: the expected text\"\n"
           " expected substring: \"other\"\n",
           "note: test did not panic as expected at unittests/runner/synthetic:1:1\n",
           "note: expected panic with string value,\n found non-string value: `int`\n     expected substring: \"x\"\n",
           // The report of a payload that is not text names its type.
           " panicked at unittests/runner/synthetic/basic_tables.cpp:L:C:\npanic payload of type int\n",
           "test result: FAILED. 2 passed; 3 failed; 0 ignored;",
       }) {
    EXPECT_NE(out.find(piece), std::string::npos) << "missing: " << piece << "\nin:\n" << out;
  }
}

TEST(Execution, LongReportIsWrittenCompletely) {
  const ExeResult result = run_table("long_message");
  // The 600 characters are searched for together with the end of the location line before them and
  // the hint behind them, so a cut, split or doubled message would not match.
  EXPECT_NE(result.out.find(":\n" + std::string(600, 'x') + "\n" + HINT), std::string::npos) << result.out;
}

TEST(Execution, WithoutCaptureTheReportGoesToStandardError) {
  // One thread keeps the order of the writes fixed, which the comparison with whole files needs.
  const ExeResult result = run_table("single_fail", {{"SKORREL_NOCAPTURE", "1"}, {"SKORREL_TEST_THREADS", "1"}});
  EXPECT_EQ(result.status, 101);
  testing::expect_golden(mask_report(result.err), "golden/execution/single_fail_without_capture.stderr.txt");
  // The test's own print lands on standard output between the label and the result word.
  testing::expect_golden(mask_durations(result.out), "golden/execution/single_fail_without_capture.stdout.txt");
}

TEST(Execution, BacktraceSettingChoosesBetweenHintAndTrace) {
  struct Case {
    const char* value;
    bool trace;
  };
  // "0" acts like no setting at all. Trace and hint exclude each other, so each row checks both.
  // Only the heading of the trace is looked for, not its frames.
  for (const Case c : {Case{"0", false}, Case{"1", true}, Case{"full", true}}) {
    const ExeResult result = run_table("single_fail", {{"SKORREL_BACKTRACE", c.value}});
    EXPECT_EQ(result.out.find("stack backtrace:\n") != std::string::npos, c.trace) << c.value << result.out;
    EXPECT_EQ(result.out.find(HINT) != std::string::npos, !c.trace) << c.value;
  }
}

TEST(Execution, BadThreadCountSettingIsFatal) {
  // An empty value is refused like any other text that is no positive number; it does not count as
  // unset.
  for (const char* value : {"0", "abc", ""}) {
    const ExeResult result = run_table("single_pass", {{"SKORREL_TEST_THREADS", value}});
    EXPECT_EQ(result.status, 101) << value;
    EXPECT_EQ(result.out, "") << "nothing is reported before the thread count is known";
    // The panic is raised on the main thread before any test runs, so it goes to standard error in
    // full. TID, L and C are what mask_report puts in for the thread id, line and column.
    EXPECT_EQ(mask_report(result.err), std::string("\nthread 'main' (TID) panicked at runner/run_loop.cpp:L:C:\n") +
                                           "SKORREL_TEST_THREADS is `" + value +
                                           "`, should be a positive integer.\n" + HINT)
        << value;
  }
}

TEST(Execution, FailureThatCannotUnwindFlushesTheCaptureThenReportsOnStandardError) {
  // Captured, the output is flushed at the abort; uncaptured, it was written as it came. The
  // same bytes either way.
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, std::vector<std::string>{"--nocapture"}}) {
    const std::string mode = args.empty() ? "captured" : "uncaptured";
    const ExeResult result = run_table("cannot_unwind", {{"SKORREL_TEST_THREADS", "1"}}, args);
    // The status must be that of the abort. A 101 would mean that the run went on to its normal
    // end after the failure.
    EXPECT_EQ(result.status, platform::fast_fail_exit_code()) << mode << ": ended by the fast-fail abort";
    // Compared without masking durations, since the process is gone before the summary line that
    // would hold one.
    testing::expect_golden(result.out, "golden/execution/cannot_unwind.stdout.txt");
    // The report and the hint alone, nothing of the C++ library's own text.
    testing::expect_golden(mask_report(result.err), "golden/execution/cannot_unwind.stderr.txt");
  }
}

TEST(Execution, EmptyTableRunsNothingAndPasses) {
  // Having no tests at all counts as success, not as a mistake in the setup.
  const ExeResult result = run_table("empty");
  EXPECT_EQ(result.status, 0);
  testing::expect_golden(mask_durations(result.out), "golden/execution/empty_table.txt");
}

}  // namespace
}  // namespace skorrel
