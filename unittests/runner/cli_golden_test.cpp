// End-to-end checks of the command line: the built executable's standard output, standard
// error and exit status, byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/temp_dir.h"
#include "unittests/support/report_mask.h"
#include "unittests/support/run_exe.h"

namespace skorrel {
namespace {

using testing::ExeResult;
using testing::run_exe;
using testing::Env;

constexpr int FAILURE_STATUS = 101;
const Env BOOTSTRAP = {{"SKORREL_BOOTSTRAP", "1"}};

ExeResult run(const std::vector<std::string>& args, const Env& env = {}) { return run_exe(SKORREL_EXE, args, env); }

// Everything after the usage line. The rows of the three options whose names fill the name
// column end with a space.
constexpr const char* HELP_AFTER_USAGE = R"(
Options:
        --include-ignored 
                        Run ignored and not ignored tests
        --ignored       Run only ignored tests
        --force-run-in-process 
                        Forces tests to run inside the runner's process, even
                        in builds that end the process on a panic
        --exclude-should-panic 
                        Excludes tests marked as should_panic
        --test          Run tests and not benchmarks
        --bench         Run benchmarks instead of tests
        --list          List all tests and benchmarks
        --fail-fast     Don't start new tests after the first failure
    -h, --help          Display this message
        --logfile PATH  Write logs to the specified file (deprecated)
        --no-capture    don't capture stdout/stderr of each task, allow
                        printing directly
        --test-threads n_threads
                        Number of threads used for running tests in parallel
        --skip FILTER   Skip tests whose names contain FILTER (this flag can
                        be used multiple times)
    -q, --quiet         Display one character per test instead of one line.
                        Alias to --format=terse
        --exact         Exactly match filters rather than by substring
        --color auto|always|never
                        Configure coloring of output:
                        auto = colorize if stdout is a tty and tests are run
                        on serially (default);
                        always = always colorize output;
                        never = never colorize output;
        --format pretty|terse|json|junit
                        Configure formatting of output:
                        pretty = Print verbose output;
                        terse = Display one character per test;
                        json = Output a json document;
                        junit = Output a JUnit document
        --show-output   Show captured stdout of successful tests
    -Z unstable-options Enable flags that only development builds accept:
                        unstable-options = Allow use of experimental features
        --report-time   Show execution time of each test.
                        Threshold values for colorized output can be
                        configured via `SKORREL_TIME_UNIT`,
                        `SKORREL_TIME_INTEGRATION` and `SKORREL_TIME_DOC`
                        environment variables.
                        Expected format of environment variable is
                        `VARIABLE=WARN_TIME,CRITICAL_TIME`, in milliseconds.
                        For example, `500,2000` warns at 0.5 seconds and
                        marks the time critical at 2 seconds.
                        Not available for --format=terse
        --ensure-time   Treat excess of the test execution time limit as
                        error.
                        Threshold values for this option can be configured via
                        `SKORREL_TIME_UNIT`, `SKORREL_TIME_INTEGRATION` and
                        `SKORREL_TIME_DOC` environment variables.
                        Expected format of environment variable is
                        `VARIABLE=WARN_TIME,CRITICAL_TIME`, in milliseconds
                        (for example `500,2000`).
                        `CRITICAL_TIME` here means the limit that a test
                        should not exceed.
        --shuffle       Run tests in random order
        --shuffle-seed SEED
                        Run tests in random order; seed the random number
                        generator with SEED


The FILTER string is tested against the name of all tests, and only those
tests whose names contain the filter are run. Multiple filter strings may
be passed, which will run all tests matching any of the filters.

By default, all tests are run in parallel. This can be altered with the
--test-threads flag when running tests (set it to 1).

By default, the tests are run in alphabetical order. Use --shuffle to run
the tests in random order. Pass the generated "shuffle seed" to
--shuffle-seed to run the tests in the same order again. Note that
--shuffle and --shuffle-seed do not affect whether the tests are run in
parallel.

All tests have their standard output and standard error captured by default.
This can be overridden with the --no-capture flag to a value other than "0".
Logging is not captured by default.

Test Attributes:

    `.run = function`    - Marks a test table entry as a test to be run. The
                           function takes no arguments and returns its status
                           (0 for success).
    `.bench = function`  - Marks a test table entry as a benchmark to be run.
                           The function takes one argument, the measuring
                           context (skorrel::Bencher&).
    `.should_panic`      - The test passes only if its code panics (a failed
                           check or a call of panic()). With
                           ShouldPanic::with_message("foo"), the panic message
                           must also contain the text foo.
    `.ignore = true`     - The runner skips the test in normal runs; running
                           with --ignored or --include-ignored runs it.
)";

std::string expected_help() { return "Usage: " + std::string(SKORREL_EXE) + " [OPTIONS] [FILTERS...]\n" + HELP_AFTER_USAGE; }

// What a run that selects nothing prints, the duration masked.
std::string empty_run(const std::string& seed_note = {}) {
  return "\nrunning 0 tests" + seed_note +
         "\n\ntest result: ok. 0 passed; 0 failed; 0 ignored; 0 measured; 1 filtered out; finished in #.##s\n\n";
}

std::string fatal_report(const std::string& file, const std::string& message) {
  return "\nthread 'main' (#) panicked at " + file + ":#:#:\n" + message +
         "\nnote: run with `SKORREL_BACKTRACE=1` environment variable to display a backtrace\n";
}

struct HelpCase {
  const char* label;
  std::vector<std::string> args;
};

class GoldenHelp : public ::testing::TestWithParam<HelpCase> {};

TEST_P(GoldenHelp, PrintsTheHelpAndNothingElse) {
  const ExeResult result = run(GetParam().args);
  EXPECT_EQ(result.out, expected_help());
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, GoldenHelp,
                         ::testing::Values(HelpCase{"long", {"--help"}}, HelpCase{"short", {"-h"}},
                                           HelpCase{"one_letter_long", {"--h"}},
                                           HelpCase{"in_a_group", {"nomatch", "-qh"}},
                                           HelpCase{"before_value_checks", {"--color", "purple", "--help"}},
                                           HelpCase{"before_the_gate", {"--help", "-Z", "unstable-options"}}),
                         [](const ::testing::TestParamInfo<HelpCase>& info) { return std::string(info.param.label); });

struct ErrorCase {
  const char* label;
  std::vector<std::string> args;
  Env env;
  std::string error;
};

class GoldenError : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(GoldenError, PrintsOneErrorLineAndFails) {
  const ExeResult result = run(GetParam().args, GetParam().env);
  EXPECT_EQ(result.err, "error: " + GetParam().error + "\n");
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.status, FAILURE_STATUS);
}

const std::string GATE_TAIL = " is only accepted with `-Z unstable-options` on a development build (SKORREL_BOOTSTRAP set)";

// The process-level wiring only: the error goes to standard error after "error: ", with
// the failure status, and the development-build setting reaches the parser. Which error a
// command line gets is the in-process table's business (cli_test.cpp).
INSTANTIATE_TEST_SUITE_P(
    Cases, GoldenError,
    ::testing::Values(
        ErrorCase{"unrecognized", {"--bogus"}, {}, "Unrecognized option: 'bogus'"},
        ErrorCase{"unrecognized_beside_help", {"--help", "--bogus"}, {}, "Unrecognized option: 'bogus'"},
        ErrorCase{"z_without_bootstrap", {"-Z", "unstable-options"}, {},
                  "the option `Z` is only accepted on a development build (SKORREL_BOOTSTRAP set)"},
        ErrorCase{"z_unknown_value", {"-Z", "foo"}, BOOTSTRAP, "Unrecognized option to `Z`"}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.label); });

struct FatalCase {
  const char* label;
  std::vector<std::string> args;
  Env env;
  std::string report;
};

class GoldenFatal : public ::testing::TestWithParam<FatalCase> {};

TEST_P(GoldenFatal, ReportsAPanicOfTheMainThread) {
  const ExeResult result = run(GetParam().args, GetParam().env);
  EXPECT_EQ(testing::mask_report(result.err, {.thread = "#", .position = "#:#"}), GetParam().report);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.status, FAILURE_STATUS);
}

Env with_bootstrap(const char* name, const char* value) { return {{"SKORREL_BOOTSTRAP", "1"}, {name, value}}; }

const std::vector<std::string> REPORT_TIME = {"-Z", "unstable-options", "--report-time", "nomatch"};

INSTANTIATE_TEST_SUITE_P(
    Cases, GoldenFatal,
    ::testing::Values(
        FatalCase{"threshold_without_comma", REPORT_TIME, with_bootstrap("SKORREL_TIME_UNIT", "500"),
                  fatal_report("runner/time_settings.cpp",
                               "Duration variable SKORREL_TIME_UNIT expected to have 2 numbers separated by comma, "
                               "but got 500")},
        FatalCase{"threshold_not_a_number", REPORT_TIME, with_bootstrap("SKORREL_TIME_INTEGRATION", "1,2,3"),
                  fatal_report("runner/time_settings.cpp",
                               "Duration value in variable SKORREL_TIME_INTEGRATION is expected to be a number, but "
                               "got 2,3")},
        FatalCase{"threshold_warn_above_critical", {"-Zunstable-options", "--ensure-time", "nomatch"},
                  with_bootstrap("SKORREL_TIME_DOC", "2000,500"),
                  fatal_report("runner/time_settings.cpp",
                               "Test execution warn time should be less or equal to the critical time")},
        FatalCase{"shuffle_seed_setting", {"-Z", "unstable-options", "nomatch"},
                  with_bootstrap("SKORREL_SHUFFLE_SEED", "12ab"),
                  fatal_report("runner/cli.cpp", "SKORREL_SHUFFLE_SEED is `12ab`, should be a number.")}),
    [](const ::testing::TestParamInfo<FatalCase>& info) { return std::string(info.param.label); });

struct RunCase {
  const char* label;
  std::vector<std::string> args;
  Env env;
  std::string out;
};

class GoldenRun : public ::testing::TestWithParam<RunCase> {};

TEST_P(GoldenRun, RunsWithTheOptions) {
  const ExeResult result = run(GetParam().args, GetParam().env);
  EXPECT_EQ(testing::mask_durations(result.out), GetParam().out);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GoldenRun,
    ::testing::Values(
        RunCase{"list_after_double_dash_is_a_filter", {"--", "--list"}, {}, empty_run()},
        RunCase{"seed_in_group", {"-Zunstable-options", "--shuffle-seed", "+7", "nomatch"}, BOOTSTRAP,
                empty_run(" (shuffle seed: 7)")},
        RunCase{"seed_from_setting", {"-Z", "unstable-options", "nomatch"},
                with_bootstrap("SKORREL_SHUFFLE_SEED", "9"), empty_run(" (shuffle seed: 9)")},
        RunCase{"settings_unread_with_gate_closed", {"nomatch"},
                {{"SKORREL_SHUFFLE_SEED", "12ab"}, {"SKORREL_TIME_UNIT", "x"}}, empty_run()},
        RunCase{"thresholds_unread_without_time_options", {"-Z", "unstable-options", "nomatch"},
                with_bootstrap("SKORREL_TIME_UNIT", "x"), empty_run()}),
    [](const ::testing::TestParamInfo<RunCase>& info) { return std::string(info.param.label); });

TEST(GoldenLogFile, WarnsWithoutALineEndBeforeTheReport) {
  const platform::TempDir dir = platform::TempDir::create();
  const std::filesystem::path log = dir.path() / "run.log";
  const ExeResult result = run({"--logfile", log.string(), "nomatch"});
  EXPECT_EQ(testing::mask_durations(result.out), "warning: `--logfile` is deprecated" + empty_run());
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(std::filesystem::exists(log));
}

}  // namespace
}  // namespace skorrel
