// Whole outputs of runner/report/json_writer.cpp and runner/report/junit_writer.cpp, byte
// for byte: in process with fixed durations and samples, and end to end through the
// command line of the synthetic and the skorrel executables with durations masked.
// The expected outputs are the files in golden/ (end to end: golden/end_to_end/).

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>

#include "runner/report/json_writer.h"
#include "runner/report/junit_writer.h"
#include "unittests/runner/report/report_fixtures.h"
#include "unittests/support/golden.h"
#include "unittests/support/report_mask.h"

namespace skorrel {
namespace {

using testing::descriptor;
using testing::Recorded;
using testing::RecordingOutput;

// Captured output with everything that needs escaping in one of the two formats.
const std::string HOSTILE_OUTPUT = "quote \" backslash \\ tab \t esc \x1B\nsplit ]]> and <? end\n";

// Drives a JSON and a JUnit writer through the same calls and keeps what each wrote.
struct BothFormats {
  std::shared_ptr<Recorded> json_record = std::make_shared<Recorded>();
  std::shared_ptr<Recorded> junit_record = std::make_shared<Recorded>();
  JsonWriter json{std::make_unique<RecordingOutput>(json_record)};
  JunitWriter junit{std::make_unique<RecordingOutput>(junit_record)};

  void each(const std::function<void(ReportWriter&)>& call) {
    call(json);
    call(junit);
  }
  std::string json_text() const { return json_record->text(); }
  std::string junit_text() const { return junit_record->text(); }
};

// One test from start to result, in both formats.
void run_one(BothFormats& both, RunSummary& summary, const TestDescriptor& desc, const TestOutcome& outcome,
             const std::string& captured, std::optional<Duration> exec_time = std::nullopt, bool timeout = false) {
  both.each([&](ReportWriter& w) {
    w.test_start(desc);
    if (timeout) w.timeout(desc);
    w.result(desc, outcome, exec_time, captured, summary);
  });
  summary.count(desc, outcome, captured);
}

void finish(BothFormats& both, RunSummary& summary, Duration exec_time) {
  summary.exec_time = exec_time;
  both.each([&](ReportWriter& w) { w.run_finish(summary); });
  testing::expect_json_lines(both.json_text());
  testing::expect_valid_junit(both.junit_text());
}

TEST(ReportGoldenTest, MixedRun) {
  BothFormats both;
  RunSummary summary;
  summary.total = 4;
  both.each([](ReportWriter& w) { w.run_start(4, std::nullopt); });
  run_one(both, summary, descriptor("a_passes"), TestOutcome::ok(), "hidden unless asked\n");
  run_one(both, summary, descriptor("b_fails"), TestOutcome::failed(), HOSTILE_OUTPUT);
  run_one(both, summary, testing::ignored(descriptor("c_ignored"), "not \"today\""), TestOutcome::ignored(), "");
  run_one(both, summary, descriptor("d_message"), TestOutcome::failed_with_message("want \"x\" <y> & z\ngot w"),
          "note: it\n");
  finish(both, summary, std::chrono::milliseconds(2500));

  testing::expect_golden(both.json_text(), "report/golden/mixed_run.json");
  testing::expect_golden(both.junit_text(), "report/golden/mixed_run.xml");
}

// Time reporting on: every result carries its time, and a test that ran too long is
// reported at the warning and then failed by the limit.
TEST(ReportGoldenTest, TimedRunWithTimeout) {
  BothFormats both;
  RunSummary summary;
  summary.total = 2;
  summary.show_output = true;
  both.each([](ReportWriter& w) { w.run_start(2, std::nullopt); });
  run_one(both, summary, descriptor("fast", TestKind::unit), TestOutcome::ok(), "shown\n",
          std::chrono::milliseconds(12));
  run_one(both, summary, descriptor("mod::slow", TestKind::unit), TestOutcome::timed_out(), "partial\n",
          std::chrono::seconds(61), true);
  finish(both, summary, std::chrono::nanoseconds(61'000'000'001));

  testing::expect_golden(both.json_text(), "report/golden/timed_run_with_timeout.json");
  testing::expect_golden(both.junit_text(), "report/golden/timed_run_with_timeout.xml");
}

TEST(ReportGoldenTest, ShuffledRun) {
  BothFormats both;
  RunSummary summary;
  summary.total = 2;
  both.each([](ReportWriter& w) { w.run_start(2, 42); });
  run_one(both, summary, descriptor("second"), TestOutcome::ok(), "");
  run_one(both, summary, descriptor("first"), TestOutcome::ok(), "");
  finish(both, summary, std::chrono::seconds(3));

  testing::expect_golden(both.json_text(), "report/golden/shuffled_run.json");
  testing::expect_golden(both.junit_text(), "report/golden/shuffled_run.xml");
}

// Benchmarks run with --bench: fixed samples, so the values are exact.
TEST(ReportGoldenTest, MeasuredRun) {
  BothFormats both;
  RunSummary summary;
  summary.total = 2;
  both.each([](ReportWriter& w) { w.run_start(2, std::nullopt); });
  TestDescriptor parse = descriptor("benches::parse", TestKind::unit);
  TestDescriptor copy = descriptor("copy", TestKind::unit);
  parse.padded = copy.padded = true;
  run_one(both, summary, parse, TestOutcome::measured({1234567.891, 12.5, 61728394.55, 0}), "");
  run_one(both, summary, copy, TestOutcome::measured({100, 0.25, 5000.125, 42}), "");
  finish(both, summary, std::chrono::milliseconds(1250));

  testing::expect_golden(both.json_text(), "report/golden/measured_run.json");
  testing::expect_golden(both.junit_text(), "report/golden/measured_run.xml");
}

TEST(ReportGoldenTest, JsonListing) {
  auto record = std::make_shared<Recorded>();
  JsonWriter writer(std::make_unique<RecordingOutput>(record));
  TestDescriptor skorrel_test = descriptor("stream_and_hook_check_deliver_exactly_once");
  skorrel_test.source_path = "tests\\skorrel";
  skorrel_test.start_line = 117;
  skorrel_test.start_col = 4;
  skorrel_test.end_line = 117;
  skorrel_test.end_col = 46;
  TestDescriptor bench = descriptor("bench_copy", TestKind::unit);
  writer.list_start();
  writer.list_entry(skorrel_test, "test");
  writer.list_entry(testing::ignored(descriptor("later"), "needs \"net\""), "test");
  writer.list_entry(bench, "benchmark");
  writer.list_finish(2, 1, 1);

  testing::expect_golden(record->text(), "report/golden/json_listing.json");
  testing::expect_json_lines(record->text());
}

// End to end: the built executables with the experimental formats switched on.

testing::ExeResult run_synthetic(const std::string& table, std::vector<std::string> args,
                                 std::vector<std::pair<std::string, std::string>> env = {}) {
  args.insert(args.begin(), {"-Z", "unstable-options", "--test-threads", "1"});
  env.emplace_back("SYNTH_TABLE", table);
  env.emplace_back("SKORREL_BOOTSTRAP", "1");
  return testing::run_exe(SYNTHETIC_TESTS_EXE, args, env);
}

// Durations, thread identifiers and measured values differ from run to run.
std::string masked(const std::string& text) {
  static const std::regex measured(R"x("(median|deviation|mib_per_second)": [0-9.]+)x");
  return std::regex_replace(testing::mask_report(text, {.thread = "#", .position = nullptr}), measured, "\"$1\": #");
}

// The same run in both formats; checks the outputs parse and validate.
struct FormatOutputs {
  std::string json;
  std::string junit;
};

FormatOutputs run_both(const std::string& table, const std::vector<std::string>& args, int expected_status,
                       const std::vector<std::pair<std::string, std::string>>& env = {}) {
  FormatOutputs outputs;
  for (const char* format : {"json", "junit"}) {
    std::vector<std::string> with_format{"--format", format};
    with_format.insert(with_format.end(), args.begin(), args.end());
    const testing::ExeResult result = run_synthetic(table, with_format, env);
    EXPECT_EQ(result.status, expected_status) << format << "\n" << result.out << result.err;
    EXPECT_EQ(result.err, "") << format;
    (std::string_view(format) == "json" ? outputs.json : outputs.junit) = result.out;
  }
  testing::expect_json_lines(outputs.json);
  testing::expect_valid_junit(outputs.junit);
  outputs.json = masked(outputs.json);
  outputs.junit = masked(outputs.junit);
  return outputs;
}

TEST(ReportEndToEndTest, MixedRun) {
  const FormatOutputs outputs = run_both("report_mix", {}, 101);
  testing::expect_golden(outputs.json, "report/golden/end_to_end/mixed_run.json");
  testing::expect_golden(outputs.junit, "report/golden/end_to_end/mixed_run.xml");
}

TEST(ReportEndToEndTest, ShuffledRunNamesItsSeed) {
  const FormatOutputs outputs = run_both("report_mix", {"--shuffle-seed", "42", "--show-output", "a_passes"}, 0);
  testing::expect_golden(outputs.json, "report/golden/end_to_end/shuffled_run_names_its_seed.json");
  testing::expect_golden(outputs.junit, "report/golden/end_to_end/shuffled_run_names_its_seed.xml");
}

// A critical time of zero fails every test by the time limit, which makes the outcome
// certain without a slow test.
TEST(ReportEndToEndTest, TimeLimitExceeded) {
  const FormatOutputs outputs =
      run_both("report_mix", {"--ensure-time", "--exact", "a_passes"}, 101, {{"SKORREL_TIME_INTEGRATION", "0,0"}});
  testing::expect_golden(outputs.json, "report/golden/end_to_end/time_limit_exceeded.json");
  testing::expect_golden(outputs.junit, "report/golden/end_to_end/time_limit_exceeded.xml");
}

TEST(ReportEndToEndTest, MeasuredBenchmark) {
  const FormatOutputs outputs = run_both("report_bench", {"--bench"}, 0);
  testing::expect_golden(outputs.json, "report/golden/end_to_end/measured_benchmark.json");
  testing::expect_golden(outputs.junit, "report/golden/end_to_end/measured_benchmark.xml");
}

TEST(ReportEndToEndTest, SkorrelJsonListing) {
  const testing::ExeResult result = testing::run_exe(SKORREL_EXE, {"--list", "--format", "json", "-Z", "unstable-options"},
                                                     {{"SKORREL_BOOTSTRAP", "1"}});
  EXPECT_EQ(result.status, 0) << result.err;
  testing::expect_golden(result.out, "report/golden/end_to_end/skorrel_json_listing.json");
  testing::expect_json_lines(result.out);
}

// The race's failure message carries the product's standard error unquoted, so whatever
// bytes the product writes reach the reports: each format must still escape them as its
// own rules say.
TEST(ReportEndToEndTest, SkorrelFailureWithControlBytesStaysWellFormed) {
  const std::vector<std::pair<std::string, std::string>> env{{"SKORREL_BOOTSTRAP", "1"}, {"MORV_FAULT", "send_fails_control"}};
  const testing::ExeResult json = testing::run_exe(SKORREL_EXE, {"--format", "json", "-Z", "unstable-options"}, env);
  EXPECT_EQ(json.status, 101) << json.err;
  EXPECT_NE(json.out.find(R"(send must exit 0; stderr: morv: send refused:\u007f\u001b[31m\u0007\t\fred\r\n\n  left: 3\n right: 0\n)"),
            std::string::npos)
      << json.out;
  for (const char c : json.out) {
    const auto byte = static_cast<unsigned char>(c);
    EXPECT_TRUE(byte == '\n' || (byte >= 0x20 && byte != 0x7F)) << "raw byte " << int{byte} << " in\n" << json.out;
  }
  testing::expect_json_lines(json.out);

  const testing::ExeResult junit = testing::run_exe(SKORREL_EXE, {"--format", "junit", "-Z", "unstable-options"}, env);
  EXPECT_EQ(junit.status, 101) << junit.err;
  EXPECT_NE(junit.out.find("send must exit 0; stderr: morv: send refused:"), std::string::npos) << junit.out;
  testing::expect_valid_junit(junit.out);
}

}  // namespace
}  // namespace skorrel
