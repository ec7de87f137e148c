// The race test end to end: the built skorrel against the stand-in morv, once correct and
// once for each way in which the stand-in can be told to break the product contract. Each
// run must reach its exact verdict, leave no isolated home and no product process behind,
// and stay within the memory that the stream text needs. And one run in this process, for
// what it observes.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "morv/fault.h"
#include "platform/temp_dir.h"
#include "race/scenario.h"
#include "unittests/race/race_test_support.h"
#include "unittests/support/product_processes.h"
#include "unittests/support/report_mask.h"
#include "unittests/support/run_exe.h"
#include "unittests/support/scoped_env.h"

namespace skorrel {
namespace {

constexpr std::uint64_t MIB = 1024 * 1024;

const std::string TEST_NAME = "stream_and_hook_check_deliver_exactly_once";
const std::string TOKEN = "RACE_TOKEN_<T>";

const std::string PASS_REPORT = "\nrunning 1 test\ntest " + TEST_NAME +
                                " ... ok\n\ntest result: ok. 1 passed; 0 failed; 0 ignored; 0 measured; 0 filtered "
                                "out; finished in #.##s\n\n";

// Up to the place of the failing check, which is masked and then checked for its form.
const std::string FAIL_HEAD = "\nrunning 1 test\ntest " + TEST_NAME + " ... FAILED\n\nfailures:\n\n---- " +
                              TEST_NAME + " stdout ----\n\nthread '" + TEST_NAME + "' (TID) panicked at ";
const std::string FAIL_TAIL =
    "\nnote: run with `SKORREL_BACKTRACE=1` environment variable to display a backtrace\n\n\nfailures:\n    " +
    TEST_NAME +
    "\n\ntest result: FAILED. 0 passed; 1 failed; 0 ignored; 0 measured; 0 filtered out; finished in #.##s\n\n";

// The failure report's thread id and position by mask_report, then the token, which holds a
// process id and a clock reading.
std::string mask(const std::string& report) {
  static const std::regex token(R"(RACE_TOKEN_body_[1-9][0-9]*_[1-9][0-9]*)");
  return std::regex_replace(testing::mask_report(report), token, TOKEN);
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

// A whole-message pattern that matches `text` alone.
std::string literally(const std::string& text) {
  static const std::regex special(R"([\\^$.|?*+()\[\]{}])");
  return std::regex_replace(text, special, "\\$&");
}

const std::string BROKEN_PIPE = R"(.*Broken pipe \(os error 32\))";

struct RaceCase {
  const char* name;
  const char* fault;  // MORV_FAULT
  // Empty: the test passes. Otherwise whole-message regular expressions for its failure, any
  // of which may match (several where the product's timing decides).
  std::vector<std::string> failures = {};
  const char* exe = SKORREL_EXE;
  // Bytes of listener output the test must hold at once, for the memory bound.
  std::size_t stream_bytes = 0;
  // The point of the case is the memory bound or the product processes a run leaves, which
  // only the probes of a Linux build see; its message holds that system's error text too.
  bool needs_probes = false;
};

RaceCase fails_with(const char* name, const std::string& message) { return {name, name, {literally(message)}}; }

// Short names for test listings (and so for CTest's test names).
void PrintTo(const RaceCase& race, std::ostream* out) { *out << race.name; }

class RaceEndToEnd : public ::testing::TestWithParam<RaceCase> {};

TEST_P(RaceEndToEnd, ReportsTheExactOutcomeAndCleansUp) {
  const RaceCase& race = GetParam();
  if (race.needs_probes && !(testing::memory_probe_available() && testing::process_scan_available())) {
    GTEST_SKIP() << "needs the memory probe and the process scan";
  }
  const platform::TempDir temp = platform::TempDir::create();
  const testing::ExeResult result = testing::run_exe(race.exe, {}, {{"TMPDIR", temp.path().string()}, {"MORV_FAULT", race.fault}},
                                                     {.probe_memory = true});
  const std::string report = mask(result.out);

  if (race.failures.empty()) {
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(report, PASS_REPORT);
  } else {
    EXPECT_EQ(result.status, 101);
    ASSERT_TRUE(report.starts_with(FAIL_HEAD)) << report.substr(0, 4096);
    ASSERT_TRUE(report.ends_with(FAIL_TAIL)) << report.substr(0, 4096);
    const std::size_t place_end = report.find('\n', FAIL_HEAD.size());
    ASSERT_NE(place_end, std::string::npos) << report.substr(0, 4096);
    ASSERT_LE(place_end + 1 + FAIL_TAIL.size(), report.size()) << report.substr(0, 4096);
    const std::string place = report.substr(FAIL_HEAD.size(), place_end - FAIL_HEAD.size());
    EXPECT_TRUE(std::regex_match(place, std::regex(R"(race/[a-z_]+\.cpp:L:C:)"))) << place;
    const std::string message = report.substr(place_end + 1, report.size() - place_end - 1 - FAIL_TAIL.size());
    bool matched = false;
    for (const std::string& pattern : race.failures) matched = matched || std::regex_match(message, std::regex(pattern));
    EXPECT_TRUE(matched) << message;
  }
  // The listener's standard error is not the report's business.
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(std::filesystem::is_empty(temp.path())) << "the isolated home was left behind";

  if (testing::process_scan_available()) {
    // Every product process of the run has its home, and so its KESH_HOME, below `temp`. A
    // passing run has waited for all of them; after a failure the listener is left running by
    // design and ends once it finds its home removed.
    const std::string homes = temp.path().string() + "/";
    if (race.failures.empty()) {
      EXPECT_EQ(testing::processes_with_env("KESH_HOME", homes), std::vector<int>{}) << "product processes still running";
    } else {
      EXPECT_TRUE(testing::processes_gone("KESH_HOME", homes, 30)) << "a product process outlived its home";
    }
  }
  if (result.peak_kib && !testing::SANITIZED_BUILD) {
    // Generous: the text, one copy of it, the growth of either, and the program itself.
    const std::uint64_t bound = 3 * race.stream_bytes + 64 * MIB;
    EXPECT_LT(*result.peak_kib * 1024, bound) << "peak " << *result.peak_kib << " KiB";
  }
}

std::string case_name(const ::testing::TestParamInfo<RaceCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(
    Quick, RaceEndToEnd,
    ::testing::Values(
        RaceCase{"no_fault", ""},
        // Only the hook check delivers.
        RaceCase{"hook_only", "hook_only"},
        // The listener has ended before the stop: the hook check delivers.
        RaceCase{"listener_dies", "listener_dies"},
        RaceCase{"crlf", "crlf"},
        // The token line is gathered only when the listener's output ends.
        RaceCase{"no_line_end", "no_line_end"},
        RaceCase{"odd_chars", "odd_chars"},
        RaceCase{"stderr_flood", "stderr_flood"},
        fails_with("both", invariant_failure(1, 1, TOKEN + "\n", TOKEN + "\n")),
        fails_with("neither", invariant_failure(0, 0, "", "")),
        fails_with("stream_twice", invariant_failure(2, 0, TOKEN + "\n" + TOKEN + "\n", "")),
        // The reader stops at the bad line; the listener has claimed the message all the same.
        fails_with("invalid_utf8", invariant_failure(0, 0, "before\n", "")),
        fails_with("send_fails", "assertion `left == right` failed: send must exit 0; stderr: morv: send refused: disk "
                                 "on fire\n\n  left: 3\n right: 0"),
        fails_with("hook_exit1", "assertion `left == right` failed: hook-check must always exit 0\n  left: 1\n right: 0"),
        RaceCase{"no_info", "no_info",
                 {R"(info\.json missing: .*[/\\]\.kesh[/\\]morvery[/\\]skorrel_[1-9][0-9]*_[1-9][0-9]*[/\\]info\.json: .*\(os error 2\))"}},
        RaceCase{"info_not_json", "info_not_json",
                 {R"(info\.json parse: \[json\.exception\.parse_error\.101\] parse error at line 1, .*)"}},
        fails_with("session_not_string", "session_id field missing"),
        fails_with("session_null", "session_id field missing"),
        fails_with("session_missing", "session_id field missing"),
        // The 20 MB line ends with the token line, which the listener prints next; or the hook
        // check delivers and the line ends only with the listener's output.
        RaceCase{"long_line", "long_line", {}, SKORREL_EXE, morv::LONG_LINE_BYTES, true},
        RaceCase{"listener_dies_at_once", "listener_dies_at_once",
                 {R"(info\.json missing: .*/info\.json: .*\(os error 2\))"}, SKORREL_EXE, 0, true},
        // The hook payload outgrows the pipe, so the write must fail, and must not kill us.
        RaceCase{"hook_skips_input", "hook_skips_input", {"called a step that returned an error: " + BROKEN_PIPE},
                 SKORREL_EXE, 0, true},
        // The token line fits the pipe: whether the write fails depends on who is quicker.
        RaceCase{"send_skips_input", "send_skips_input",
                 {"write to deliver stdin failed: " + BROKEN_PIPE, literally(invariant_failure(0, 0, "", ""))},
                 SKORREL_EXE, 0, true},
        RaceCase{"missing_product", "", {R"(spawn failed: .*No such file or directory \(os error 2\))"},
                 SKORREL_MISSING_PRODUCT_EXE, 0, true}),
    case_name);

// Labelled slow for CTest: they take 12 s or move hundreds of megabytes.
INSTANTIATE_TEST_SUITE_P(
    Slow, RaceEndToEnd,
    ::testing::Values(
        RaceCase{"stream_flood", "stream_flood", {}, SKORREL_EXE, morv::STREAM_FLOOD_BYTES, true},
        // Terminated once the stop wait has run out; the verdict is still reached.
        RaceCase{"ignore_stop", "ignore_stop"}),
    case_name);

// The listener's delivery is timed by the reader as it gathers the line, not by a look of
// the run's own: with polls longer than the hook pause, no look falls inside the pause, so
// a delivery seen inside it can only have been timed by the reader.
TEST(ObservedRace, TheStreamsDeliveryIsTimedByTheReader) {
  using namespace std::chrono_literals;
  const platform::TempDir homes = platform::TempDir::create();
  const testing::ScopedEnv tmpdir("TMPDIR", homes.path().string());
  const testing::ScopedEnv fault("MORV_FAULT", "");
  RaceObservation seen;
  RaceSetup setup;
  setup.timing.settle = Settle::ready();
  // Far longer than the listener takes to deliver, a pulse or two.
  setup.timing.hook_delay = 2s;
  setup.timing.delivery_poll = 10s;
  EXPECT_EQ(testing::panic_message([&] { run_race(setup, seen); }), std::nullopt);

  ASSERT_TRUE(seen.verdict_ms);
  ASSERT_EQ(seen.messages.size(), 1u);
  const MessageHistory& message = seen.messages.front();
  if (message.stream_count == 0) GTEST_SKIP() << "the hook check delivered: nothing to time in the stream";
  ASSERT_TRUE(message.stream_seen_ms && message.send_started_ms);
  ASSERT_EQ(seen.hook_checks.size(), 1u);
  // The listener may print the token before the send has exited, so the send's end is no
  // lower bound; its start is.
  EXPECT_LE(*message.send_started_ms, *message.stream_seen_ms);
  EXPECT_LT(*message.stream_seen_ms, seen.hook_checks.front().started_ms);
  EXPECT_TRUE(std::filesystem::is_empty(homes.path())) << "the isolated home was left behind";
}

}  // namespace
}  // namespace skorrel
