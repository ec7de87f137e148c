/*
 * Holds the table of options that the argument parser searches and the help text prints, so an
 * entry added here is both accepted and, unless hidden, documented. The longer help texts stand
 * apart from the rows that use them. A compile-time check ties each row's position to its id.
 */
#include "runner/option_table.h"

namespace skorrel {
namespace {

// The help keeps these line breaks but shrinks each run of blanks to one, so the indentation shows
// only here. The `auto` line is also too long for the 54-character column: it breaks before `on`,
// which would bring it to 55.
constexpr std::string_view COLOR_HELP =
    "Configure coloring of output:\n"
    "            auto   = colorize if stdout is a tty and tests are run on serially (default);\n"
    "            always = always colorize output;\n"
    "            never  = never colorize output;";

// The choices are spelled again in the `format` row's value word; a change must reach both places.
constexpr std::string_view FORMAT_HELP =
    "Configure formatting of output:\n"
    "            pretty = Print verbose output;\n"
    "            terse  = Display one character per test;\n"
    "            json   = Output a json document;\n"
    "            junit  = Output a JUnit document";

constexpr std::string_view UNSTABLE_HELP =
    "Enable flags that only development builds accept:\n"
    "            unstable-options = Allow use of experimental features";

// Every line fits the help's description column, so the breaks appear as written. The empty lines
// separate paragraphs only in the source, since wrapping drops them.
constexpr std::string_view REPORT_TIME_HELP =
    "Show execution time of each test.\n"
    "\n"
    "Threshold values for colorized output can be\n"
    "configured via `SKORREL_TIME_UNIT`,\n"
    "`SKORREL_TIME_INTEGRATION` and `SKORREL_TIME_DOC`\n"
    "environment variables.\n"
    "\n"
    "Expected format of environment variable is\n"
    "`VARIABLE=WARN_TIME,CRITICAL_TIME`, in milliseconds.\n"
    "For example, `500,2000` warns at 0.5 seconds and\n"
    "marks the time critical at 2 seconds.\n"
    "\n"
    "Not available for --format=terse";

// The first line has 55 characters, one more than the description column holds, so `error.` moves
// to a row of its own. The `Threshold` line has exactly 54 and stays whole.
constexpr std::string_view ENSURE_TIME_HELP =
    "Treat excess of the test execution time limit as error.\n"
    "\n"
    "Threshold values for this option can be configured via\n"
    "`SKORREL_TIME_UNIT`, `SKORREL_TIME_INTEGRATION` and\n"
    "`SKORREL_TIME_DOC` environment variables.\n"
    "\n"
    "Expected format of environment variable is\n"
    "`VARIABLE=WARN_TIME,CRITICAL_TIME`, in milliseconds\n"
    "(for example `500,2000`).\n"
    "\n"
    "`CRITICAL_TIME` here means the limit that a test\n"
    "should not exceed.";

// A '\0' short name or an empty long name means that the option lacks that spelling, and the
// lookups skip it. The two trailing flags are repeatable, set for `skip`, and hidden, set for
// `nocapture`. That older spelling has its own id, so giving it together with `--no-capture` is
// not refused as a repetition. Row order is visible to users: it orders the help and decides which
// repeated option is reported first.
constexpr std::array<OptionEntry, OPTION_COUNT> TABLE = {{
    {OptionId::include_ignored, '\0', "include-ignored", "", "Run ignored and not ignored tests"},
    {OptionId::ignored, '\0', "ignored", "", "Run only ignored tests"},
    {OptionId::force_run_in_process, '\0', "force-run-in-process", "",
     "Forces tests to run inside the runner's process, even in builds that end the process on a panic"},
    {OptionId::exclude_should_panic, '\0', "exclude-should-panic", "", "Excludes tests marked as should_panic"},
    {OptionId::test, '\0', "test", "", "Run tests and not benchmarks"},
    {OptionId::bench, '\0', "bench", "", "Run benchmarks instead of tests"},
    {OptionId::list, '\0', "list", "", "List all tests and benchmarks"},
    {OptionId::fail_fast, '\0', "fail-fast", "", "Don't start new tests after the first failure"},
    {OptionId::help, 'h', "help", "", "Display this message"},
    {OptionId::logfile, '\0', "logfile", "PATH", "Write logs to the specified file (deprecated)"},
    {OptionId::no_capture, '\0', "no-capture", "",
     "don't capture stdout/stderr of each task, allow printing directly"},
    {OptionId::test_threads, '\0', "test-threads", "n_threads",
     "Number of threads used for running tests in parallel"},
    {OptionId::skip, '\0', "skip", "FILTER",
     "Skip tests whose names contain FILTER (this flag can be used multiple times)", true},
    {OptionId::quiet, 'q', "quiet", "",
     "Display one character per test instead of one line. Alias to --format=terse"},
    {OptionId::exact, '\0', "exact", "", "Exactly match filters rather than by substring"},
    {OptionId::color, '\0', "color", "auto|always|never", COLOR_HELP},
    {OptionId::format, '\0', "format", "pretty|terse|json|junit", FORMAT_HELP},
    {OptionId::show_output, '\0', "show-output", "", "Show captured stdout of successful tests"},
    {OptionId::unstable, 'Z', "", "unstable-options", UNSTABLE_HELP},
    {OptionId::report_time, '\0', "report-time", "", REPORT_TIME_HELP},
    {OptionId::ensure_time, '\0', "ensure-time", "", ENSURE_TIME_HELP},
    {OptionId::shuffle, '\0', "shuffle", "", "Run tests in random order"},
    {OptionId::shuffle_seed, '\0', "shuffle-seed", "SEED",
     "Run tests in random order; seed the random number generator with SEED"},
    {OptionId::nocapture, '\0', "nocapture", "", "", false, true},
}};

// The enum doubles as the index, so the table must list the options in its order.
constexpr bool table_in_enum_order() {
  for (std::size_t i = 0; i < TABLE.size(); ++i) {
    // Swapping the `test` and `bench` rows, for example, would put id 5 at index 4 and stop the
    // build at the assertion below.
    if (static_cast<std::size_t>(TABLE[i].id) != i) return false;
  }
  return true;
}
// This also proves every id in the table to be below OPTION_COUNT, which OptionMatches relies on
// when it uses an id as an array index without a range check.
static_assert(table_in_enum_order());

}  // namespace

// The table has static storage, so the entry pointers that the parser's lookups take from it stay
// valid for the whole run.
const std::array<OptionEntry, OPTION_COUNT>& option_table() { return TABLE; }

}  // namespace skorrel
