// Tests runner/report/json_writer.cpp: members and their order, optional members, one write
// per event. Whole outputs are compared in report_golden_test.cpp.

#include "runner/report/json_writer.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "unittests/runner/report/report_fixtures.h"

namespace skorrel {
namespace {

using testing::descriptor;
using testing::Recorded;
using testing::RecordingOutput;

// The writer owns its output, so the test keeps a shared record to see what was written. The
// record must be declared before the writer, because members are initialized in that order and the
// writer's output is built from it.
class JsonWriterTest : public ::testing::Test {
 protected:
  std::shared_ptr<Recorded> record = std::make_shared<Recorded>();
  JsonWriter writer{std::make_unique<RecordingOutput>(record)};
};

// Every event is one complete line in one write, and nothing is flushed per event, whatever
// the event.
TEST_F(JsonWriterTest, EachEventIsOneWriteOfOneLine) {
  // The quote and the line feed in the name would break the line if written raw, so each event
  // that carries the name also tests the escaping.
  const TestDescriptor desc = descriptor("a \"quoted\"\nname");
  RunSummary summary;
  summary.total = 2;
  writer.list_start();
  writer.list_entry(desc, "test");
  writer.list_finish(1, 0, 0);
  writer.run_start(2, 7);
  writer.test_start(desc);
  writer.timeout(desc);
  writer.result(desc, TestOutcome::failed_with_message("line\none"), std::chrono::milliseconds(5), "out\n", summary);
  writer.result(desc, TestOutcome::measured({1.5, 0.5, 3, 9}), std::nullopt, "", summary);
  // Set only now, so the two results above were written while the summary had no total time.
  summary.exec_time = std::chrono::seconds(1);
  writer.run_finish(summary);

  // One write for each of the nine calls above; an event written in pieces would raise the count.
  ASSERT_EQ(record->writes.size(), 9u);
  for (const std::string& event : record->writes) {
    // The first line feed must be the last character, so there is exactly one. An empty write
    // would pass this comparison, as npos equals 0 - 1 in unsigned arithmetic, but it fails the
    // next two.
    EXPECT_EQ(event.find('\n'), event.size() - 1) << event;
    EXPECT_TRUE(event.starts_with("{ ")) << event;
    EXPECT_TRUE(event.ends_with(" }\n")) << event;
  }
  EXPECT_EQ(record->flushes, 0);
  testing::expect_json_lines(record->text());
}

// One call of result and the exact line it must write. The two flags do not go to the writer
// directly: show_output is set in the summary, and ignore_message gives the descriptor an ignore
// message.
struct ResultCase {
  const char* label;
  TestOutcome outcome;
  std::optional<Duration> exec_time;
  std::string captured;
  bool show_output;
  bool ignore_message;
  std::string expected;
};

class JsonResultTest : public ::testing::TestWithParam<ResultCase> {};

TEST_P(JsonResultTest, OptionalMembersInOrder) {
  const ResultCase& c = GetParam();
  auto record = std::make_shared<Recorded>();
  JsonWriter writer(std::make_unique<RecordingOutput>(record));
  TestDescriptor desc = descriptor("t");
  // The quotes inside the message check that it is escaped like any other string.
  if (c.ignore_message) desc = testing::ignored(desc, "why \"not\"");
  RunSummary summary;
  summary.show_output = c.show_output;
  writer.result(desc, c.outcome, c.exec_time, c.captured, summary);
  EXPECT_EQ(record->text(), c.expected);
  testing::expect_json_lines(record->text());
}

// Twelve milliseconds appear as 0.012 in the output, because exec_time is written in seconds.
const auto MS12 = std::optional<Duration>(std::chrono::milliseconds(12));
constexpr auto NO_TIME = std::nullopt;

// A failed test shows its output without being asked, a passed one only with show_output. Members
// have a fixed order: exec_time, stdout, then message or reason. Measurements use their own form:
// the "measured" row has a time, output and show_output set, yet none of them is written. The
// throughput is left out when it is 0, and 42 gives "mib_per_second": 42.
INSTANTIATE_TEST_SUITE_P(
    Table, JsonResultTest,
    ::testing::Values(
        ResultCase{"ok_hides_output", TestOutcome::ok(), NO_TIME, "out", false, false,
                   "{ \"type\": \"test\", \"name\": \"t\", \"event\": \"ok\" }\n"},
        ResultCase{"ok_shows_output_on_request", TestOutcome::ok(), MS12, "out", true, false,
                   "{ \"type\": \"test\", \"name\": \"t\", \"event\": \"ok\", \"exec_time\": 0.012, \"stdout\": \"out\" }\n"},
        ResultCase{"failed_shows_output", TestOutcome::failed(), NO_TIME, "out", false, false,
                   "{ \"type\": \"test\", \"name\": \"t\", \"event\": \"failed\", \"stdout\": \"out\" }\n"},
        // Under no-capture there is nothing captured, so no member either.
        ResultCase{"failed_without_capture", TestOutcome::failed(), NO_TIME, "", true, false,
                   "{ \"type\": \"test\", \"name\": \"t\", \"event\": \"failed\" }\n"},
        ResultCase{"failed_with_message", TestOutcome::failed_with_message("m \"x\""), MS12, "out", false, false,
                   "{ \"type\": \"test\", \"name\": \"t\", \"event\": \"failed\", \"exec_time\": 0.012, \"stdout\": \"out\", "
                   "\"message\": \"m \\\"x\\\"\" }\n"},
        ResultCase{"timed_out_reason_last", TestOutcome::timed_out(), std::chrono::seconds(2), "out", false, false,
                   "{ \"type\": \"test\", \"name\": \"t\", \"event\": \"failed\", \"exec_time\": 2, \"stdout\": \"out\", "
                   "\"reason\": \"time limit exceeded\" }\n"},
        ResultCase{"ignored_plain", TestOutcome::ignored(), NO_TIME, "", false, false,
                   "{ \"type\": \"test\", \"name\": \"t\", \"event\": \"ignored\" }\n"},
        ResultCase{"ignored_with_message", TestOutcome::ignored(), NO_TIME, "", false, true,
                   "{ \"type\": \"test\", \"name\": \"t\", \"event\": \"ignored\", \"message\": \"why \\\"not\\\"\" }\n"},
        ResultCase{"measured", TestOutcome::measured({1234567.891, 12.5, 99, 0}), MS12, "out", true, false,
                   "{ \"type\": \"bench\", \"name\": \"t\", \"median\": 1234567.891, \"deviation\": 12.5 }\n"},
        ResultCase{"measured_with_throughput", TestOutcome::measured({100, 0, 5000, 42}), NO_TIME, "", false, false,
                   "{ \"type\": \"bench\", \"name\": \"t\", \"median\": 100, \"deviation\": 0, \"mib_per_second\": 42 }\n"},
        // JSON has no NaN; the line must still parse.
        ResultCase{"measured_not_a_number", TestOutcome::measured({std::numeric_limits<double>::quiet_NaN(), 0, 0, 0}),
                   NO_TIME, "", false, false,
                   "{ \"type\": \"bench\", \"name\": \"t\", \"median\": null, \"deviation\": 0 }\n"}),
    [](const ::testing::TestParamInfo<ResultCase>& info) { return std::string(info.param.label); });

// All counts differ, so two swapped members would show. The event name depends on the failed
// count: 2 gives "failed", and after it is set to 0 the same summary gives "ok".
TEST_F(JsonWriterTest, SuiteEventsFollowTheSummary) {
  RunSummary summary;
  summary.passed = 1;
  summary.failed = 2;
  summary.ignored = 3;
  summary.measured = 4;
  summary.filtered_out = 5;
  writer.run_finish(summary);
  summary.failed = 0;
  // 3,517,264,000 ns are written as 3.517264 seconds, with no trailing zeros. The first summary
  // had no time set, so its line lacks the member.
  summary.exec_time = std::chrono::nanoseconds(3'517'264'000);
  writer.run_finish(summary);
  writer.run_start(0, std::nullopt);
  // A seed of 0 is a real seed and is written; only nullopt, as in the call before, leaves the
  // member out.
  writer.run_start(3, 0);
  EXPECT_EQ(record->text(),
            "{ \"type\": \"suite\", \"event\": \"failed\", \"passed\": 1, \"failed\": 2, \"ignored\": 3, \"measured\": 4, "
            "\"filtered_out\": 5 }\n"
            "{ \"type\": \"suite\", \"event\": \"ok\", \"passed\": 1, \"failed\": 0, \"ignored\": 3, \"measured\": 4, "
            "\"filtered_out\": 5, \"exec_time\": 3.517264 }\n"
            "{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": 0 }\n"
            "{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": 3, \"shuffle_seed\": 0 }\n");
}

// An output error passes through the writer as the OsError it was. Both calls use the same writer,
// so a first failure must not make later events vanish silently.
TEST(JsonWriterFailureTest, WriteErrorsReachTheCaller) {
  JsonWriter writer(std::make_unique<testing::FailingOutput>());
  EXPECT_THROW(writer.run_start(1, std::nullopt), platform::OsError);
  EXPECT_THROW(writer.list_start(), platform::OsError);
}

}  // namespace
}  // namespace skorrel
