// End-to-end checks of the command line: the built executable's standard output, standard
// error and exit status, byte for byte; whole outputs are kept in golden/cli/.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/temp_dir.h"
#include "unittests/support/golden.h"
#include "unittests/support/report_mask.h"
#include "unittests/support/run_exe.h"

namespace skorrel {
namespace {

using testing::ExeResult;
using testing::run_exe;
using testing::Env;

// Refused command lines and main-thread panics end with the same status, so only the text on
// standard error tells the two apart.
constexpr int FAILURE_STATUS = 101;
// One half of the gate. With it `-Z` is looked at, and `foo` is refused as an unknown value;
// without it `-Z` itself is refused.
const Env BOOTSTRAP = {{"SKORREL_BOOTSTRAP", "1"}};

ExeResult run(const std::vector<std::string>& args, const Env& env = {}) { return run_exe(SKORREL_EXE, args, env); }

// The text is already masked: `#` stands where the real report has a thread id, a line and a
// column, so it can only equal output masked with the same signs. It ends with the backtrace hint,
// so a row that turned backtraces on in its environment would not match.
std::string fatal_report(const std::string& file, const std::string& message) {
  return "\nthread 'main' (#) panicked at " + file + ":#:#:\n" + message +
         "\nnote: run with `SKORREL_BACKTRACE=1` environment variable to display a backtrace\n";
}

// In this and the other case tables the label becomes the end of the test's name, so googletest
// needs it to be unique within the suite and made of letters, digits and underscores.
struct HelpCase {
  const char* label;
  std::vector<std::string> args;
};

class GoldenHelp : public ::testing::TestWithParam<HelpCase> {};

TEST_P(GoldenHelp, PrintsTheHelpAndNothingElse) {
  const ExeResult result = run(GetParam().args);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
  // The usage line names the program by its path in the build tree; the rest is fixed text,
  // in which the rows of the three options whose names fill the name column end with a space.
  const std::string usage = "Usage: " + std::string(SKORREL_EXE) + " [OPTIONS] [FILTERS...]\n";
  // This must stop the test: on output shorter than the usage line, the `substr` below would throw
  // std::out_of_range and hide what was printed.
  ASSERT_TRUE(result.out.starts_with(usage)) << result.out;
  testing::expect_golden(std::string_view(result.out).substr(usage.size()), "golden/cli/help_after_usage_line.txt");
}

// The last two rows hold something that is refused without `--help`: purple is not a color, and
// `-Z` needs the bootstrap setting. Help is chosen before either is checked.
INSTANTIATE_TEST_SUITE_P(Cases, GoldenHelp,
                         ::testing::Values(HelpCase{"long", {"--help"}}, HelpCase{"short", {"-h"}},
                                           HelpCase{"one_letter_long", {"--h"}},
                                           HelpCase{"in_a_group", {"nomatch", "-qh"}},
                                           HelpCase{"before_value_checks", {"--color", "purple", "--help"}},
                                           HelpCase{"before_the_gate", {"--help", "-Z", "unstable-options"}}),
                         [](const ::testing::TestParamInfo<HelpCase>& info) { return std::string(info.param.label); });

// `error` leaves out the leading "error: " and the line end; the test adds both.
struct GoldenErrorCase {
  const char* label;
  std::vector<std::string> args;
  Env env;
  std::string error;
};

class GoldenError : public ::testing::TestWithParam<GoldenErrorCase> {};

TEST_P(GoldenError, PrintsOneErrorLineAndFails) {
  const ExeResult result = run(GetParam().args, GetParam().env);
  // Equality, not a search, so a second error or a usage text after the first line fails the row
  // as well.
  EXPECT_EQ(result.err, "error: " + GetParam().error + "\n");
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.status, FAILURE_STATUS);
}

// The process-level wiring only: the error goes to standard error after "error: ", with
// the failure status, and the development-build setting reaches the parser. Which error a
// command line gets is the in-process table's business (cli_test.cpp).
INSTANTIATE_TEST_SUITE_P(
    Cases, GoldenError,
    ::testing::Values(
        GoldenErrorCase{"unrecognized", {"--bogus"}, {}, "Unrecognized option: 'bogus'"},
        GoldenErrorCase{"unrecognized_beside_help", {"--help", "--bogus"}, {}, "Unrecognized option: 'bogus'"},
        GoldenErrorCase{"z_without_bootstrap", {"-Z", "unstable-options"}, {},
                        "the option `Z` is only accepted on a development build (SKORREL_BOOTSTRAP set)"},
        GoldenErrorCase{"z_unknown_value", {"-Z", "foo"}, BOOTSTRAP, "Unrecognized option to `Z`"}),
    [](const ::testing::TestParamInfo<GoldenErrorCase>& info) { return std::string(info.param.label); });

struct FatalCase {
  const char* label;
  std::vector<std::string> args;
  Env env;
  std::string report;
};

class GoldenFatal : public ::testing::TestWithParam<FatalCase> {};

TEST_P(GoldenFatal, ReportsAPanicOfTheMainThread) {
  const ExeResult result = run(GetParam().args, GetParam().env);
  // The masks have to be the signs that fatal_report writes. Called without them, mask_report puts
  // TID and L:C in these places, and no row would match.
  EXPECT_EQ(testing::mask_report(result.err, {.thread = "#", .position = "#:#"}), GetParam().report);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.status, FAILURE_STATUS);
}

// Serves settings that are read only behind the gate. With the named setting alone, the `-Z` of
// the same row would be refused with a plain error line, and the setting would never be reached.
Env with_bootstrap(const char* name, const char* value) { return {{"SKORREL_BOOTSTRAP", "1"}, {name, value}}; }

// `--report-time` is what makes the parser read the threshold settings; `nomatch` is a filter that
// selects no test.
const std::vector<std::string> REPORT_TIME = {"-Z", "unstable-options", "--report-time", "nomatch"};

// The first three rows fail at successive steps. "500" has no comma, so there is no second number.
// "1,2,3" is split at its first comma, which leaves "2,3" as the second value, and that is not a
// number. "2000,500" gives two numbers, but the warn time is above the critical one. The seed
// "12ab" is refused whole, not read as 12.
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
  const char* golden;  // below golden/cli/; rows that must print the same share one
  std::vector<std::string> args;
  Env env;
};

class GoldenRun : public ::testing::TestWithParam<RunCase> {};

// Durations are the one part of the output that differs between equal runs, so they are masked
// before the comparison.
TEST_P(GoldenRun, RunsWithTheOptions) {
  const ExeResult result = run(GetParam().args, GetParam().env);
  testing::expect_golden(testing::mask_durations(result.out), "golden/cli/" + std::string(GetParam().golden));
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
}

// Several rows prove that something is not read. "12ab" and "x" would be fatal if looked at, so a
// plain empty run shows that the closed gate, or the lack of a time option, kept the parser away
// from them. In the first row `--list` stands after `--` and so filters by that text: the output
// is a run of no tests, not a list.
INSTANTIATE_TEST_SUITE_P(
    Cases, GoldenRun,
    ::testing::Values(
        RunCase{"list_after_double_dash_is_a_filter", "empty_run.txt", {"--", "--list"}, {}},
        RunCase{"seed_in_group", "empty_run_seed_7.txt", {"-Zunstable-options", "--shuffle-seed", "+7", "nomatch"},
                BOOTSTRAP},
        RunCase{"seed_from_setting", "empty_run_seed_9.txt", {"-Z", "unstable-options", "nomatch"},
                with_bootstrap("SKORREL_SHUFFLE_SEED", "9")},
        RunCase{"settings_unread_with_gate_closed", "empty_run.txt", {"nomatch"},
                {{"SKORREL_SHUFFLE_SEED", "12ab"}, {"SKORREL_TIME_UNIT", "x"}}},
        RunCase{"thresholds_unread_without_time_options", "empty_run.txt", {"-Z", "unstable-options", "nomatch"},
                with_bootstrap("SKORREL_TIME_UNIT", "x")}),
    [](const ::testing::TestParamInfo<RunCase>& info) { return std::string(info.param.label); });

// The warning belongs to standard output and is part of the golden text; standard error stays
// empty. The filter selects no test, yet the log file must still be created.
TEST(GoldenLogFile, WarnsWithoutALineEndBeforeTheReport) {
  const platform::TempDir dir = platform::TempDir::create();
  // The log lies in a directory made for this test, so the check for its existence can't be met by
  // the file of an earlier run.
  const std::filesystem::path log = dir.path() / "run.log";
  const ExeResult result = run({"--logfile", log.string(), "nomatch"});
  testing::expect_golden(testing::mask_durations(result.out), "golden/cli/empty_run_after_logfile_warning.txt");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(std::filesystem::exists(log));
}

}  // namespace
}  // namespace skorrel
