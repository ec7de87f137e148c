/*
 * Checks inside the test process what a command line is turned into: options, an error text or a
 * panic. The parser has two inputs, the arguments and the process environment, so a test sets the
 * settings it needs first and parses afterwards, and may change a setting between two parses.
 * CliTest has a helper for each ending: `options` for an accepted line, `parse` where the error
 * itself is wanted, and `panic_message` for a bad setting, which leaves the parser as an
 * exception. Gated options need both the bootstrap setting and `-Z unstable-options`; either alone
 * keeps the gate shut.
 */
#include "runner/cli.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "failure/panic.h"
#include "runner/settings.h"
#include "unittests/support/scoped_env.h"
#include "unittests/support/case_names.h"

namespace skorrel {
namespace {

using std::chrono::milliseconds;
using Args = std::vector<std::string>;

// Only the names listed here are cleared before a test and put back after it. A setting that the
// parser reads but this list lacks would leak in from the shell, and one that a test sets would
// leak into the tests after it.
const char* const PARSER_SETTINGS[] = {NOCAPTURE_SETTING, SHUFFLE_SETTING,          SHUFFLE_SEED_SETTING,
                                       TIME_UNIT_SETTING, TIME_INTEGRATION_SETTING, TIME_DOC_SETTING,
                                       BOOTSTRAP_SETTING};

// Every test starts without the settings the parser reads, whatever the developer's shell
// holds, and leaves them as it found them.
class CliTest : public ::testing::Test {
 protected:
  // googletest builds a new fixture for each test, so this runs before the test body, and `saved_`
  // is destroyed after it.
  CliTest() {
    for (const char* name : PARSER_SETTINGS) saved_.push_back(std::make_unique<testing::ScopedEnv>(name, std::nullopt));
  }

  // Writes to the environment without remembering the old value. The ScopedEnv of the same name,
  // made in the constructor, does that, so pass only names from PARSER_SETTINGS.
  static void set_env(const char* name, const std::string& value) { testing::set_env_var(name, value); }
  // Opens one half of the gate; the command line must still hold `-Z unstable-options`. The value
  // 1 has no special meaning, as an empty value opens it too.
  static void open_gate_setting() { set_env(BOOTSTRAP_SETTING, "1"); }

  // The parser expects the program name in front of the arguments. `args` is a copy, so the
  // caller's vector stays without it.
  static ParseResult parse(Args args) {
    args.insert(args.begin(), "skorrel");
    return parse_command_line(args);
  }

  // The options of a command line that must be accepted.
  static RunnerOptions options(const Args& args) {
    ParseResult result = parse(args);
    // An ASSERT macro returns without a value and so can't stand in a function that returns one.
    // After a refusal the test therefore goes on with the options of the failed result, and later
    // mismatches may only follow from this first failure, which carries the error text.
    EXPECT_EQ(result.kind, ParseResult::Kind::options) << result.error;
    return result.options;
  }

  // The message of the fatal error that parsing `args` must end with.
  static std::string panic_message(const Args& args) {
    try {
      parse(args);
    } catch (const Panic& panic) {
      return panic.text();
    }
    // Reached only when parsing returned normally. The empty text returned next also fails the
    // caller's comparison. An exception of another type isn't caught here and goes on to
    // googletest.
    ADD_FAILURE() << "no fatal error";
    return {};
  }

 private:
  // The pointers let the vector grow without copying or moving a ScopedEnv. They live as long as
  // the fixture, so the old values come back even when an assertion ends the test early.
  std::vector<std::unique_ptr<testing::ScopedEnv>> saved_;
};

TEST_F(CliTest, NoArgumentsGiveTheDefaults) {
  // The first call passes no element at all, the second the program name alone. Both must be
  // accepted and give the same defaults.
  for (const ParseResult& result : {parse_command_line({}), parse({})}) {
    ASSERT_EQ(result.kind, ParseResult::Kind::options);
    const RunnerOptions& o = result.options;
    EXPECT_FALSE(o.list);
    EXPECT_TRUE(o.filters.empty());
    EXPECT_FALSE(o.exact);
    EXPECT_TRUE(o.skip.empty());
    EXPECT_EQ(o.ignored_mode, IgnoredMode::normal);
    EXPECT_FALSE(o.exclude_should_panic);
    EXPECT_FALSE(o.force_run_in_process);
    // On although `--test` was not given; only `--bench` without `--test` turns it off.
    EXPECT_TRUE(o.run_tests);
    EXPECT_FALSE(o.bench);
    EXPECT_FALSE(o.logfile);
    EXPECT_FALSE(o.no_capture);
    EXPECT_EQ(o.color, ColorMode::auto_);
    EXPECT_EQ(o.format, ReportFormat::pretty);
    // Empty means that the option was not given; the parser puts no number of its own in its
    // place.
    EXPECT_FALSE(o.test_threads);
    EXPECT_FALSE(o.shuffle);
    EXPECT_FALSE(o.shuffle_seed);
    EXPECT_FALSE(o.time_limits);
    EXPECT_FALSE(o.fail_fast);
    EXPECT_FALSE(o.show_output);
  }
}

// `bootstrap` sets only the environment half of the gate, so a row that is to pass it also needs
// `-Z` among its arguments. `error` has no "error: " in front, since that is added when the
// process prints it.
struct ErrorCase {
  const char* label;
  Args args;
  bool bootstrap;
  std::string error;
};

// Takes the parameter through WithParamInterface because TestWithParam would bring in a second
// ::testing::Test base beside that of CliTest.
class CliErrors : public CliTest, public ::testing::WithParamInterface<ErrorCase> {};

// One error comes back even when the line holds several faults, and the rows with several fix the
// order. Unknown names and syntax faults are found while the whole line is read, repeats only
// after that: `--list --list --bogus` reports bogus although the repeat stands first. Two repeats
// are reported in the order of the option table, not of the line, so a line that repeats `--list`
// and then `--ignored` names ignored. The check of `-Z` comes before that of the thread count,
// which comes before color, then format.
TEST_P(CliErrors, RefuseWithTheFirstError) {
  if (GetParam().bootstrap) open_gate_setting();
  const ParseResult result = parse(GetParam().args);
  EXPECT_EQ(result.kind, ParseResult::Kind::error);
  EXPECT_EQ(result.error, GetParam().error);
}

// Starts with a space because the rows put the name and its kind in front, as in `The "shuffle"
// flag`. The refusal of `-Z` itself is worded differently and doesn't use it.
const std::string GATE_TAIL = " is only accepted with `-Z unstable-options` on a development build (SKORREL_BOOTSTRAP set)";

// How the syntax rules and the order of the checks decide which error a command line gets.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliErrors,
    ::testing::Values(
        ErrorCase{"unknown_letter_in_group", {"-qx"}, false, "Unrecognized option: 'x'"},
        ErrorCase{"one_letter_long_name_unknown", {"--x"}, false, "Unrecognized option: 'x'"},
        ErrorCase{"long_name_before_equals", {"--bogus=1=2"}, false, "Unrecognized option: 'bogus'"},
        ErrorCase{"empty_long_name", {"--=1"}, false, "Unrecognized option: ''"},
        ErrorCase{"three_dashes", {"---list"}, false, "Unrecognized option: '-list'"},
        ErrorCase{"non_ascii_letter", {"-\xc3\xa9"}, false, "Unrecognized option: '\xc3\xa9'"},
        ErrorCase{"names_are_case_sensitive", {"--List"}, false, "Unrecognized option: 'List'"},
        ErrorCase{"one_letter_long_name_with_value", {"--h=1"}, false, "Option 'h' does not take an argument"},
        ErrorCase{"empty_value_to_switch", {"--list="}, false, "Option 'list' does not take an argument"},
        ErrorCase{"value_missing_in_group", {"-qZ"}, false, "Argument to option 'Z' missing"},
        ErrorCase{"value_missing_long", {"nomatch", "--skip"}, false, "Argument to option 'skip' missing"},
        ErrorCase{"repeated_short_as_long_name", {"-hh"}, false, "Option 'help' given more than once"},
        ErrorCase{"repeated_only_after_the_pass", {"--list", "--list", "--bogus"}, false, "Unrecognized option: 'bogus'"},
        ErrorCase{"repeated_in_table_order", {"--list", "--list", "--ignored", "--ignored"}, false,
                  "Option 'ignored' given more than once"},
        ErrorCase{"syntax_before_help", {"--help", "--list=1"}, false, "Option 'list' does not take an argument"},
        ErrorCase{"help_repeated", {"--help", "-h"}, false, "Option 'help' given more than once"},
        ErrorCase{"gate_before_everything", {"--test-threads", "0", "-Z", "unstable-options"}, false,
                  "the option `Z` is only accepted on a development build (SKORREL_BOOTSTRAP set)"},
        ErrorCase{"z_value_before_gated_flags", {"-Z", "foo", "--fail-fast"}, true, "Unrecognized option to `Z`"},
        ErrorCase{"z_value_case_sensitive", {"-ZUnstable-options"}, true, "Unrecognized option to `Z`"},
        ErrorCase{"gated_flags_in_order", {"--shuffle", "--fail-fast", "--exclude-should-panic"}, false,
                  "The \"exclude-should-panic\" flag" + GATE_TAIL},
        ErrorCase{"gated_seed_is_an_option", {"--shuffle-seed", "x"}, false, "The \"shuffle-seed\" option" + GATE_TAIL},
        ErrorCase{"seed_number", {"-Zunstable-options", "--shuffle-seed=-1"}, true,
                  "argument for --shuffle-seed must be a number (error: invalid digit found in string)"},
        ErrorCase{"seed_too_large", {"-Zunstable-options", "--shuffle-seed", "18446744073709551616"}, true,
                  "argument for --shuffle-seed must be a number (error: number too large to fit in target type)"},
        ErrorCase{"ignored_modes_before_threads", {"--include-ignored", "--ignored", "--test-threads", "x"}, false,
                  "the options --include-ignored and --ignored are mutually exclusive"},
        ErrorCase{"threads_before_color", {"--color", "purple", "--test-threads", "0"}, false,
                  "argument for --test-threads must not be 0"},
        ErrorCase{"threads_plus_zero", {"--test-threads=+0"}, false, "argument for --test-threads must not be 0"},
        ErrorCase{"threads_lone_plus", {"--test-threads=+"}, false,
                  "argument for --test-threads must be a number > 0 (error: invalid digit found in string)"},
        ErrorCase{"threads_too_large", {"--test-threads=18446744073709551616"}, false,
                  "argument for --test-threads must be a number > 0 (error: number too large to fit in target type)"},
        ErrorCase{"color_before_format", {"--format", "xml", "--color", "purple"}, false,
                  "argument for --color must be auto, always, or never (was purple)"},
        ErrorCase{"color_empty", {"--color="}, false, "argument for --color must be auto, always, or never (was )"},
        ErrorCase{"format_case_sensitive", {"--format", "JSON"}, false,
                  "argument for --format must be pretty, terse, json or junit (was JSON)"},
        ErrorCase{"junit_gated_beside_quiet", {"-q", "--format=junit"}, false, "The \"junit\" format" + GATE_TAIL},
        ErrorCase{"argument_missing", {"--test-threads"}, false, "Argument to option 'test-threads' missing"},
        ErrorCase{"no_argument_taken", {"--list=yes"}, false, "Option 'list' does not take an argument"},
        ErrorCase{"given_twice", {"--list", "--list"}, false, "Option 'list' given more than once"},
        ErrorCase{"short_and_long_given", {"-q", "--quiet"}, false, "Option 'quiet' given more than once"},
        ErrorCase{"gate_force_run_in_process", {"--force-run-in-process"}, false,
                  "The \"force-run-in-process\" flag" + GATE_TAIL},
        ErrorCase{"gate_fail_fast", {"--fail-fast"}, false, "The \"fail-fast\" flag" + GATE_TAIL},
        ErrorCase{"gate_report_time", {"--report-time"}, false, "The \"report-time\" flag" + GATE_TAIL},
        ErrorCase{"gate_ensure_time", {"--ensure-time"}, false, "The \"ensure-time\" flag" + GATE_TAIL},
        ErrorCase{"gate_shuffle", {"--shuffle"}, false, "The \"shuffle\" flag" + GATE_TAIL},
        ErrorCase{"gate_json", {"--format", "json"}, false, "The \"json\" format" + GATE_TAIL},
        ErrorCase{"gate_needs_z_beside_bootstrap", {"--shuffle"}, true, "The \"shuffle\" flag" + GATE_TAIL},
        ErrorCase{"threads_invalid", {"--test-threads", "x"}, false,
                  "argument for --test-threads must be a number > 0 (error: invalid digit found in string)"},
        ErrorCase{"threads_empty", {"--test-threads="}, false,
                  "argument for --test-threads must be a number > 0 (error: cannot parse integer from empty string)"},
        ErrorCase{"color_case", {"--color", "Always"}, false,
                  "argument for --color must be auto, always, or never (was Always)"}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.label); });

TEST_F(CliTest, FreeArgumentsAndSkipValuesKeepTheirOrder) {
  // A lone `-` is a filter, not an empty group of letters. The `--` is dropped and ends the
  // options, so the `--list` and `-q` behind it become filters and change neither the list switch
  // nor the format.
  const RunnerOptions o = options({"b", "--skip", "x", "-", "--skip=y", "a", "--", "--list", "-q"});
  EXPECT_EQ(o.filters, (Args{"b", "-", "a", "--list", "-q"}));
  EXPECT_EQ(o.skip, (Args{"x", "y"}));
  EXPECT_FALSE(o.list);
  EXPECT_EQ(o.format, ReportFormat::pretty);
}

TEST_F(CliTest, ValueIsTheNextArgumentWhateverItLooksLike) {
  // Read in pairs: the first `--skip` takes `--list`, the second takes `--`, which therefore
  // doesn't end the options, and the third takes `-q`. `--skip=` gives an empty value, which is
  // kept; only a `--skip` with nothing behind it is an error.
  const RunnerOptions o = options({"--skip", "--list", "--skip", "--", "--skip", "-q", "--skip="});
  EXPECT_EQ(o.skip, (Args{"--list", "--", "-q", ""}));
  EXPECT_FALSE(o.list);
  EXPECT_TRUE(o.filters.empty());
  EXPECT_EQ(o.format, ReportFormat::pretty);
}

TEST_F(CliTest, ValueIsSplitAtTheFirstEquals) {
  EXPECT_EQ(options({"--skip=a=b"}).skip, (Args{"a=b"}));
}

TEST_F(CliTest, ShortGroupGivesTheRestToAValueOption) {
  open_gate_setting();
  // `q` takes no value, so reading goes on with the next letter; `Z` takes one, so the rest of the
  // group, `unstable-options`, becomes its value.
  const RunnerOptions o = options({"-qZunstable-options", "--shuffle"});
  EXPECT_EQ(o.format, ReportFormat::terse);
  EXPECT_TRUE(o.shuffle);
  // One-letter options are also accepted with two dashes, and then take their value after `=` or
  // as the next argument, like long names.
  EXPECT_TRUE(options({"--Z=unstable-options", "--fail-fast"}).fail_fast);
  EXPECT_TRUE(options({"--Z", "unstable-options", "--force-run-in-process"}).force_run_in_process);
}

TEST_F(CliTest, FormatWinsOverQuiet) {
  EXPECT_EQ(options({"-q"}).format, ReportFormat::terse);
  EXPECT_EQ(options({"--q"}).format, ReportFormat::terse);
  // An explicit format wins even when it names the default, so the parser has to tell a format
  // that was not given from a given `pretty`.
  EXPECT_EQ(options({"--quiet", "--format", "pretty"}).format, ReportFormat::pretty);
  EXPECT_EQ(options({"--format=terse"}).format, ReportFormat::terse);
  // json and junit are gated formats, unlike pretty and terse, so the gate is opened only from
  // here on.
  open_gate_setting();
  EXPECT_EQ(options({"-Zunstable-options", "-q", "--format", "json"}).format, ReportFormat::json);
  EXPECT_EQ(options({"-Zunstable-options", "--format", "junit"}).format, ReportFormat::junit);
}

TEST_F(CliTest, ColorValues) {
  EXPECT_EQ(options({"--color", "auto"}).color, ColorMode::auto_);
  EXPECT_EQ(options({"--color=always"}).color, ColorMode::always);
  EXPECT_EQ(options({"--color", "never"}).color, ColorMode::never);
}

TEST_F(CliTest, BenchRunsTestsOnlyWithTest) {
  // `--bench` alone switches the plain tests off, and `--test` beside it keeps them on. `--test`
  // alone changes nothing, as they run by default.
  const RunnerOptions bench = options({"--bench"});
  EXPECT_TRUE(bench.bench);
  EXPECT_FALSE(bench.run_tests);
  const RunnerOptions both = options({"--bench", "--test"});
  EXPECT_TRUE(both.bench);
  EXPECT_TRUE(both.run_tests);
  EXPECT_TRUE(options({"--test"}).run_tests);
}

TEST_F(CliTest, PlainSwitches) {
  const RunnerOptions o = options({"--list", "--exact", "--show-output", "--include-ignored"});
  EXPECT_TRUE(o.list);
  EXPECT_TRUE(o.exact);
  EXPECT_TRUE(o.show_output);
  EXPECT_EQ(o.ignored_mode, IgnoredMode::include);
  // Parsed on its own because `--ignored` and `--include-ignored` on one line are refused.
  EXPECT_EQ(options({"--ignored"}).ignored_mode, IgnoredMode::only);
}

TEST_F(CliTest, TestThreadsAcceptAPlusSign) {
  // The sign is part of the number's syntax and nothing more: `+0` is still refused as zero, and a
  // lone `+` as no number.
  EXPECT_EQ(options({"--test-threads", "+4"}).test_threads, std::optional<std::size_t>(4));
  EXPECT_EQ(options({"--test-threads=1"}).test_threads, std::optional<std::size_t>(1));
}

// An absent `setting` leaves the variable unset, which isn't the same as an empty text: unset
// keeps the capture, empty turns it off.
struct NoCaptureCase {
  Args args;
  std::optional<std::string> setting;
  bool no_capture;
};

class NoCapture : public CliTest, public ::testing::WithParamInterface<NoCaptureCase> {};

TEST_P(NoCapture, FromOptionOrSetting) {
  // Has to come before the parse below, which is when the setting is read.
  if (GetParam().setting) set_env(NOCAPTURE_SETTING, *GetParam().setting);
  EXPECT_EQ(options(GetParam().args).no_capture, GetParam().no_capture);
}

// The value is compared, not interpreted: exactly "0" keeps the capture, while "00", "false" and
// the empty text turn it off. The option wins over a setting of "0". The last row is no repeat
// error, so the two spellings are separate options and not two names of one.
INSTANTIATE_TEST_SUITE_P(Cases, NoCapture,
                         ::testing::Values(NoCaptureCase{{}, std::nullopt, false}, NoCaptureCase{{}, "0", false},
                                           NoCaptureCase{{}, "false", true}, NoCaptureCase{{}, "", true},
                                           NoCaptureCase{{}, "00", true},
                                           NoCaptureCase{{}, "\xff", false},  // not Unicode: absent
                                           NoCaptureCase{{"--no-capture"}, "0", true},
                                           NoCaptureCase{{"--nocapture"}, std::nullopt, true},
                                           NoCaptureCase{{"--nocapture", "--no-capture"}, std::nullopt, true}),
                         skorrel::testing::NumberedCases());

TEST_F(CliTest, ShuffleSettingsAreNotReadWithTheGateClosed) {
  set_env(SHUFFLE_SETTING, "1");
  // Were this read, the parse would end in a panic, so an accepted line proves more than the empty
  // seed does.
  set_env(SHUFFLE_SEED_SETTING, "not a number");
  const RunnerOptions o = options({});
  EXPECT_FALSE(o.shuffle);
  EXPECT_FALSE(o.shuffle_seed);
}

TEST_F(CliTest, ShuffleSettingsWithTheGateOpen) {
  open_gate_setting();
  const Args gate = {"-Z", "unstable-options"};
  // The same rule as for the capture setting: "0" means no, and an empty value that is set means
  // yes.
  set_env(SHUFFLE_SETTING, "0");
  EXPECT_FALSE(options(gate).shuffle);
  set_env(SHUFFLE_SETTING, "");
  EXPECT_TRUE(options(gate).shuffle);
  set_env(SHUFFLE_SEED_SETTING, "+42");
  EXPECT_EQ(options(gate).shuffle_seed, std::optional<std::uint64_t>(42));
  // Stays set for the next two checks: the line with its own seed is accepted, and the one without
  // it is fatal. A bad setting ends in a panic, whereas a bad `--shuffle-seed` value is an
  // ordinary error.
  set_env(SHUFFLE_SEED_SETTING, "not a number");
  // An explicit seed means the setting is never looked at.
  EXPECT_EQ(options({"-Zunstable-options", "--shuffle-seed", "7"}).shuffle_seed, std::optional<std::uint64_t>(7));
  EXPECT_EQ(panic_message(gate), "SKORREL_SHUFFLE_SEED is `not a number`, should be a number.");
  // Empty isn't the same as unset: without the variable there is no seed, but an empty one is read
  // as a number and fails.
  set_env(SHUFFLE_SEED_SETTING, "");
  EXPECT_EQ(panic_message(gate), "SKORREL_SHUFFLE_SEED is ``, should be a number.");
}

TEST_F(CliTest, GateStaysClosedWithoutAUnicodeBootstrapSetting) {
  // A value that isn't valid Unicode counts as absent. Beyond that only presence matters, so the
  // empty value further down opens the gate.
  set_env(BOOTSTRAP_SETTING, "\xff");
  EXPECT_EQ(parse({"-Zunstable-options"}).error,
            "the option `Z` is only accepted on a development build (SKORREL_BOOTSTRAP set)");
  set_env(BOOTSTRAP_SETTING, "");
  EXPECT_EQ(parse({"-Zunstable-options"}).kind, ParseResult::Kind::options);
}

TEST_F(CliTest, TimeLimitsOnlyWithReportOrEnsureTime) {
  // The gate is open, but no time option is given. If the thresholds were read anyway, "bad" would
  // end the parse in a panic.
  set_env(TIME_UNIT_SETTING, "bad");
  open_gate_setting();
  EXPECT_FALSE(options({"-Zunstable-options"}).time_limits);

  // Gives a warn time of 10 ms and a critical time of 20 ms for unit tests alone. The integration
  // setting is unset, so its limits stay at 500 and 1000 ms.
  set_env(TIME_UNIT_SETTING, "+10,20");
  set_env(TIME_DOC_SETTING, "\xff,1");  // not Unicode: the default stays
  const RunnerOptions report = options({"-Zunstable-options", "--report-time"});
  // Stops the test when no limits were made, since the lines below dereference the optional, which
  // is undefined when it is empty.
  ASSERT_TRUE(report.time_limits);
  EXPECT_FALSE(report.time_limits->fail_over_limit);
  EXPECT_EQ(report.time_limits->unit.warn, milliseconds(10));
  EXPECT_EQ(report.time_limits->unit.critical, milliseconds(20));
  EXPECT_EQ(report.time_limits->integration.warn, milliseconds(500));
  EXPECT_EQ(report.time_limits->integration.critical, milliseconds(1000));
  EXPECT_EQ(report.time_limits->doc.warn, milliseconds(500));
  EXPECT_EQ(report.time_limits->doc.critical, milliseconds(1000));

  // Both options give limits, but only `--ensure-time` makes a test fail over them, and the
  // `--report-time` behind it must not take that back.
  const RunnerOptions ensure = options({"-Zunstable-options", "--ensure-time", "--report-time"});
  ASSERT_TRUE(ensure.time_limits);
  EXPECT_TRUE(ensure.time_limits->fail_over_limit);
}

TEST_F(CliTest, BadThresholdSettingIsFatalBeforeLaterChecks) {
  open_gate_setting();
  // The warn time of 1000 ms is above the critical 500. The thread count of 0 on the same line
  // would be an ordinary error, so the panic shows that the thresholds are read before the threads
  // are checked.
  set_env(TIME_INTEGRATION_SETTING, "1000,500");
  EXPECT_EQ(panic_message({"-Zunstable-options", "--ensure-time", "--test-threads", "0"}),
            "Test execution warn time should be less or equal to the critical time");
  // The gate error comes first: the settings are read only for an accepted option.
  EXPECT_EQ(parse({"--ensure-time"}).error, "The \"ensure-time\" flag" + GATE_TAIL);
}

}  // namespace
}  // namespace skorrel
