/*
 * Holds the text of a trial's record, and of the file that collects such records, to its exact
 * form. A result becomes one line of JSON, RecordFile writes the lines in the order given, and
 * close adds a last line with the reason and the count. The file tests build their expected text
 * with the same line functions, so the format itself is fixed by the literal JSON.
 */
#include "explore/record.h"

#include <chrono>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "platform/file_io.h"
#include "platform/temp_dir.h"
#include "unittests/explore/trial_fixture.h"

namespace skorrel::explore {
namespace {

// Each call builds the same values anew, so a line in a file can be compared with one made later.
// The record gives the hook time 20.0004 as 20.0, while 5.25 keeps both decimals.
TrialResult duplicated() {
  TrialResult result = testing::one_message(17, 10, Outcome::duplicated, 1, 1, 9.0, 20.0004);
  result.messages.front().send_done_ms = 5.25;
  result.stream_text = "RACE_TOKEN_x\n";
  result.verdict_ms = 30.5;
  return result;
}

TEST(RecordLine, IsOneJsonObjectWithEveryFieldAndEndsTheLine) {
  const std::string line = record_line(duplicated());
  ASSERT_TRUE(line.ends_with("}\n"));
  // The stream text has a line break of its own, which must be escaped for the only raw one to be
  // the last character.
  EXPECT_EQ(line.find('\n'), line.size() - 1);
  const nlohmann::json parsed = nlohmann::json::parse(line);
  EXPECT_EQ(parsed, nlohmann::json::parse(R"({"trial":17,"hook_delay_ms":10,"pulse_interval_ms":10,"settle":"ready",
      "cpu":"any","hogs":0,"outcome":"duplicated","stream_count":1,"hook_count":1,"failure":null,"send_done_ms":5.25,
      "hook_done_ms":20.0,"stream_seen_ms":9.0,"verdict_ms":30.5,"hook_delay_got_ms":24.75,"listener_end":null,
      "hook_checks":[{"started_ms":30.0,"done_ms":20.0,"end":"exited 0"}],
      "messages":[{"token":"RACE_TOKEN_x","sender":1,"send_started_ms":8.0,"send_done_ms":5.25,"send_status":0,
                   "send_end":"exited 0","send_stderr":"","fate":"duplicated","stream":1,"hooks":[1],
                   "stream_seen_ms":9.0}],
      "unexpected_lines":[],"stream_stdout":"RACE_TOKEN_x\n","hook_stdout":""})"));
}

TEST(RecordLine, AFailedTrialCarriesItsMessageAndMissingStepsAreNull) {
  TrialResult failed;
  failed.settings.number = 3;
  failed.settings.timing.settle = Settle::pause(std::chrono::milliseconds(250));
  failed.outcome = Outcome::failed;
  // A lone byte ff is not valid UTF-8; it comes back as the replacement character, ef bf bd, while
  // the quotes and the line break survive.
  failed.failure = "info.json missing: \xff \"gone\"\n";
  const nlohmann::json parsed = nlohmann::json::parse(record_line(failed));
  EXPECT_EQ(parsed.at("settle"), "250");
  EXPECT_EQ(parsed.at("outcome"), "failed");
  EXPECT_EQ(parsed.at("failure"), "info.json missing: \xef\xbf\xbd \"gone\"\n");
  EXPECT_TRUE(parsed.at("send_done_ms").is_null());
  EXPECT_TRUE(parsed.at("verdict_ms").is_null());
}

TEST(RecordFile, WritesLineAfterLineAndNamesAFileItCannotCreate) {
  const platform::TempDir dir = platform::TempDir::create();
  {
    // The inner block destroys the file object before the text is read back, so the comparison
    // does not depend on when lines are flushed.
    RecordFile file(dir.path() / "trials.jsonl");
    file.write(duplicated());
    file.write(duplicated());
  }
  EXPECT_EQ(platform::read_file(dir.path() / "trials.jsonl"), record_line(duplicated()) + record_line(duplicated()));
  try {
    RecordFile missing(dir.path() / "no" / "such" / "dir.jsonl");
    ADD_FAILURE() << "created";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("dir.jsonl: "), std::string::npos) << error.what();
  }
}

// The closing line says why the run ended and how many trial lines came before it, with the
// exploration every line carries.
TEST(RecordFile, ClosesWithWhyTheRunEndedAndTheTrialsItWrote) {
  const platform::TempDir dir = platform::TempDir::create();
  const nlohmann::ordered_json exploration{{"record_version", RECORD_VERSION}, {"trials", 9}};
  {
    // Handed over once, the exploration appears in both trial lines and the closing one; the count
    // of 2 comes from the writes, not from the caller.
    RecordFile file(dir.path() / "trials.jsonl", exploration);
    file.write(duplicated());
    file.write(duplicated());
    file.close(RunEnd::duration);
  }
  const std::string text = platform::read_file(dir.path() / "trials.jsonl");
  const std::string closing = closing_line(RunEnd::duration, 2, exploration);
  EXPECT_EQ(text, record_line(duplicated(), exploration) + record_line(duplicated(), exploration) + closing);
  EXPECT_EQ(closing, R"({"slice_end":"duration","trials_run":2,"exploration":{"record_version":2,"trials":9}})"
                     "\n");
}

}  // namespace
}  // namespace skorrel::explore
