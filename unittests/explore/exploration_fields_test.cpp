// The table of an exploration's fields: every field goes through the record and `report` and
// through the command line unchanged, and the guide's table says what the code's does.

#include "explore/exploration_fields.h"

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "explore/merge.h"
#include "explore/record.h"
#include "platform/file_io.h"
#include "unittests/explore/trial_fixture.h"

namespace skorrel::testing {
extern const std::string_view EXPLORE_GUIDE;
}  // namespace skorrel::testing

namespace skorrel::explore {
namespace {

// An exploration with every field away from its default, so that a field lost on the way
// shows as a difference.
ReproductionContext unusual_exploration() {
  ReproductionContext exploration{"/opt/skorrel-explore", std::string("claim_late:5"), {}};
  Options& o = exploration.options;
  o.trials = 9;
  o.duration_s = 12.5;
  o.until_violation = true;
  o.hook_delay = parse_delay_plan("5..45");
  o.pulse_interval_ms = 7;
  o.settle = parse_settle("ready=900");
  o.seed = 11;
  o.seed_given = true;
  o.product = "/opt/my morv";
  o.faults = {parse_fault("listener:rename:delay=0..30"), parse_fault("send:write:error=EIO@2")};
  o.expect = Guarantee::at_most_once;
  o.one_cpu = true;
  o.hogs = 3;
  o.deadline_ms = 4000;
  o.plan = {4, 2, 3};
  o.linger = std::chrono::milliseconds(70);
  o.jobs = 5;
  o.tracer_version = "6.1";
  o.shard = 2;
  o.shard_count = 3;
  return exploration;
}

TEST(ExplorationFields, EveryFieldIsDescribedAndReadBackByReportUnchanged) {
  const ReproductionContext unusual = unusual_exploration();
  const nlohmann::ordered_json description = exploration_description(unusual);
  const nlohmann::ordered_json usual = exploration_description({"skorrel-explore", std::nullopt, {}});
  std::vector<std::string> keys;
  for (const ExplorationField& field : exploration_fields()) {
    const std::string key(field.key);
    keys.push_back(key);
    // record_version has one value today: it cannot differ.
    if (key != "record_version") {
      EXPECT_NE(description.at(key), usual.at(key)) << key << " is not set away from its default";
    }
  }
  std::vector<std::string> written;
  for (const auto& item : description.items()) written.push_back(item.key());
  EXPECT_EQ(written, keys);

  // A trial of slice 2 of 3 (trial 2) in a record of its own, read back by `report`.
  TrialResult trial = testing::one_message(2, 20, Outcome::stream, 1, 0);
  trial.settings.faults = {{unusual.options.faults[0], 12}, {unusual.options.faults[1], 0}};
  trial.fired = {{1, 2}, {0, 1}};
  const std::string record = record_line(trial, description) + closing_line(RunEnd::duration, 1, description);
  const MergedRecords merged = merge_records({"r.jsonl"}, {record});
  ReproductionContext read = merged.context;
  EXPECT_EQ(exploration_description(read), description);
}

TEST(ExplorationFields, TheWordsOfEveryOptionGiveItsValueOnTheCommandLine) {
  const ReproductionContext unusual = unusual_exploration();
  std::vector<std::string> args;
  for (const ExplorationField& field : exploration_fields()) {
    EXPECT_EQ(field.words != nullptr, field.option.starts_with("--")) << field.key;
    if (field.words == nullptr) continue;
    const std::vector<std::string> words = field.words(unusual.options);
    EXPECT_FALSE(words.empty()) << field.key;
    if (!words.empty()) {
      EXPECT_EQ(words.front(), field.option) << field.key;
    }
    args.insert(args.end(), words.begin(), words.end());
  }
  const CommandLine parsed = parse_command_line(args, Defaults{1, 0, "/default", std::nullopt});
  ASSERT_EQ(parsed.action, CommandLine::Action::run) << parsed.text;
  ReproductionContext again{unusual.program, unusual.morv_fault, parsed.options};
  again.options.tracer_version = unusual.options.tracer_version;
  EXPECT_EQ(exploration_description(again), exploration_description(unusual));
}

// The guide's table of fields, row by row: the record key, what sets it, what the
// reproduction command does with it and whether the slices must agree.
TEST(ExplorationFields, TheGuidesTableSaysWhatTheCodeDoes) {
  const std::string guide = platform::read_file(platform::path_from_utf8(std::string(testing::EXPLORE_GUIDE)));
  const std::string header = "| Record key | Set by | In the start line | In a reproduction | Same in every slice |";
  const std::size_t table = guide.find(header);
  ASSERT_NE(table, std::string::npos) << "the guide has no table of the exploration's fields";
  std::vector<std::string> rows;
  std::size_t at = guide.find('\n', guide.find('\n', table) + 1) + 1;
  while (at < guide.size() && guide[at] == '|') {
    const std::size_t end = guide.find('\n', at);
    rows.push_back(guide.substr(at, end - at));
    at = end + 1;
  }
  const auto at_start = [](AtStart where) {
    switch (where) {
      case AtStart::in_line: return "yes";
      case AtStart::own_line: return "a line of its own";
      case AtStart::not_shown: break;
    }
    return "no";
  };
  std::vector<std::string> expected;
  for (const ExplorationField& field : exploration_fields()) {
    const std::string set_by = field.option.empty() ? "-" : "`" + std::string(field.option) + "`";
    expected.push_back("| `" + std::string(field.key) + "` | " + set_by + " | " + at_start(field.at_start) + " | " +
                       std::string(reproduced_name(field.reproduced)) + " | " +
                       (field.same_in_every_slice ? "yes" : "no") + " |");
  }
  ASSERT_EQ(rows.size(), expected.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // The last column, what the field means, is the guide's own.
    EXPECT_TRUE(rows[i].starts_with(expected[i])) << rows[i] << "\nexpected to start with\n" << expected[i];
  }
}

}  // namespace
}  // namespace skorrel::explore
