// The race test end to end: the built skorrel against the stand-in morv, once correct and
// once for each way in which the stand-in can be told to break the product contract.

#include <filesystem>
#include <optional>
#include <regex>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/temp_dir.h"
#include "unittests/support/run_exe.h"

namespace skorrel {
namespace {

const std::string TEST_NAME = "stream_and_hook_check_deliver_exactly_once";
const std::string TOKEN = "RACE_TOKEN_<T>";

const std::string PASS_REPORT = "\nrunning 1 test\ntest " + TEST_NAME +
                                " ... ok\n\ntest result: ok. 1 passed; 0 failed; 0 ignored; 0 measured; 0 filtered "
                                "out; finished in #.##s\n\n";

const std::string FAIL_HEAD = "\nrunning 1 test\ntest " + TEST_NAME + " ... FAILED\n\nfailures:\n\n---- " +
                              TEST_NAME + " stdout ----\n\nthread '" + TEST_NAME +
                              "' (TID) panicked at tests/skorrel/scenario.cpp:L:C:\n";
const std::string FAIL_TAIL =
    "\nnote: run with `SKORREL_BACKTRACE=1` environment variable to display a backtrace\n\n\nfailures:\n    " +
    TEST_NAME +
    "\n\ntest result: FAILED. 0 passed; 1 failed; 0 ignored; 0 measured; 0 filtered out; finished in #.##s\n\n";

// Durations, the thread id, the position of the failing check (after checking its form)
// and the token, which holds a process id and a clock reading.
std::string mask(const std::string& report) {
  static const std::regex location(R"(\) panicked at (tests/skorrel/[a-z_]+\.cpp):[1-9][0-9]*:[1-9][0-9]*:)");
  static const std::regex thread_id(R"(' \([1-9][0-9]*\) panicked at )");
  static const std::regex token(R"(RACE_TOKEN_body_[1-9][0-9]*_[1-9][0-9]*)");
  std::string masked = testing::mask_durations(report);
  masked = std::regex_replace(masked, location, ") panicked at $1:L:C:");
  masked = std::regex_replace(masked, thread_id, "' (TID) panicked at ");
  return std::regex_replace(masked, token, TOKEN);
}

std::string quoted_lines(const std::string& lines) { return "\"" + std::regex_replace(lines, std::regex("\n"), "\\n") + "\""; }

std::string invariant_failure(int stream_count, int hook_count, const std::string& stream_text,
                              const std::string& hook_text) {
  return "assertion `left == right` failed: exactly-once invariant violated: stream_count=" +
         std::to_string(stream_count) + " hook_count=" + std::to_string(hook_count) +
         " (expected total=1)\nstream stdout: " + quoted_lines(stream_text) +
         "\nhook stdout: " + quoted_lines(hook_text) + "\n  left: " + std::to_string(stream_count + hook_count) +
         "\n right: 1";
}

struct RaceCase {
  const char* fault;
  // Nothing: the test passes. Otherwise the failure message, matched whole as a regular
  // expression when `pattern` is set, else compared byte for byte.
  std::optional<std::string> message;
  bool pattern = false;
};

// Short names for test listings (and so for CTest's test names).
void PrintTo(const RaceCase& race, std::ostream* out) { *out << (race.fault[0] == '\0' ? "no fault" : race.fault); }

class RaceEndToEnd : public ::testing::TestWithParam<RaceCase> {};

TEST_P(RaceEndToEnd, ReportsTheExactOutcomeAndLeavesNoHomeBehind) {
  const RaceCase& race = GetParam();
  const platform::TempDir temp = platform::TempDir::create();
  const testing::ExeResult result =
      testing::run_exe(SKORREL_EXE, {}, {{"TMPDIR", temp.path().string()}, {"MORV_FAULT", race.fault}});
  const std::string report = mask(result.out);

  if (!race.message) {
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(report, PASS_REPORT);
  } else {
    EXPECT_EQ(result.status, 101);
    ASSERT_TRUE(report.starts_with(FAIL_HEAD)) << report;
    ASSERT_TRUE(report.ends_with(FAIL_TAIL)) << report;
    ASSERT_GE(report.size(), FAIL_HEAD.size() + FAIL_TAIL.size()) << report;
    const std::string message = report.substr(FAIL_HEAD.size(), report.size() - FAIL_HEAD.size() - FAIL_TAIL.size());
    if (race.pattern) {
      EXPECT_TRUE(std::regex_match(message, std::regex(*race.message))) << message;
    } else {
      EXPECT_EQ(message, *race.message);
    }
  }
  // The listener's standard error is not the report's business.
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(std::filesystem::is_empty(temp.path())) << "the isolated home was left behind";
}

INSTANTIATE_TEST_SUITE_P(
    Faults, RaceEndToEnd,
    ::testing::Values(
        RaceCase{"", std::nullopt},
        // Only the hook check delivers.
        RaceCase{"hook_only", std::nullopt},
        // The listener has ended before the stop: the hook check delivers.
        RaceCase{"listener_dies", std::nullopt},
        // Terminated once the stop wait has run out; the verdict follows.
        RaceCase{"ignore_stop", std::nullopt},
        RaceCase{"crlf", std::nullopt},
        // The token line is gathered only when the listener's output ends.
        RaceCase{"no_line_end", std::nullopt},
        RaceCase{"odd_chars", std::nullopt},
        RaceCase{"stderr_flood", std::nullopt},
        RaceCase{"both", invariant_failure(1, 1, TOKEN + "\n", TOKEN + "\n")},
        RaceCase{"neither", invariant_failure(0, 0, "", "")},
        RaceCase{"stream_twice", invariant_failure(2, 0, TOKEN + "\n" + TOKEN + "\n", "")},
        // The reader stops at the bad line; the listener has claimed the message all the same.
        RaceCase{"invalid_utf8", invariant_failure(0, 0, "before\n", "")},
        RaceCase{"send_fails", "assertion `left == right` failed: send must exit 0; stderr: morv: send refused: disk "
                               "on fire\n\n  left: 3\n right: 0"},
        RaceCase{"hook_exit1", "assertion `left == right` failed: hook-check must always exit 0\n  left: 1\n right: 0"},
        RaceCase{"no_info",
                 R"(info\.json missing: .*[/\\]\.kesh[/\\]morvery[/\\]skorrel_[1-9][0-9]*_[1-9][0-9]*[/\\]info\.json: .*\(os error 2\))",
                 true},
        RaceCase{"info_not_json", R"(info\.json parse: \[json\.exception\.parse_error\.101\] parse error at line 1, .*)",
                 true},
        RaceCase{"session_not_string", "session_id field missing"},
        RaceCase{"session_null", "session_id field missing"},
        RaceCase{"session_missing", "session_id field missing"}),
    [](const ::testing::TestParamInfo<RaceCase>& info) {
      return info.param.fault[0] == '\0' ? std::string("no_fault") : std::string(info.param.fault);
    });

}  // namespace
}  // namespace skorrel
