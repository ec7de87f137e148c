// The explorer's outputs as whole files: the start lines and the end of a run (table, legend,
// violations, failures, fault firings, summary), the record of its trials, and what `report`
// prints from that record. A change to any of them shows as a diff of its golden file
// (SKORREL_BLESS=1 rewrites them).

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "explore/fault.h"
#include "explore/completeness.h"
#include "explore/merge.h"
#include "explore/record.h"
#include "explore/report.h"
#include "explore/schedule.h"
#include "unittests/explore/trial_fixture.h"
#include "unittests/support/golden.h"

namespace skorrel::explore {
namespace {

struct Exploration {
  ReproductionContext context;  // its options among it
  std::vector<TrialResult> results;
};

// Six trials over the hook delays 0..50/10 with a listener's renames delayed: every outcome
// once, a violation of each kind with its outputs, and a failed trial.
Exploration fixed_exploration() {
  Exploration made;
  made.context.program = "skorrel-explore";
  made.context.morv_fault = "claim_late:30";
  Options& options = made.context.options;
  options.trials = 6;
  options.hook_delay = parse_delay_plan("0..50/10");
  options.seed = 7;
  options.seed_given = true;
  options.jobs = 2;
  options.product = "/opt/morv";
  options.faults = {parse_fault("listener:rename:delay=0..30")};
  options.tracer_version = "6.1";
  // The same lines on every system.
  made.context.shell = Shell::posix;

  const Outcome outcomes[] = {Outcome::hook, Outcome::stream, Outcome::duplicated,
                              Outcome::lost, Outcome::failed, Outcome::stream};
  for (unsigned i = 0; i < 6; ++i) {
    const std::uint64_t stream = outcomes[i] == Outcome::stream || outcomes[i] == Outcome::duplicated ? 1 : 0;
    const std::uint64_t hook = outcomes[i] == Outcome::hook || outcomes[i] == Outcome::duplicated ? 1 : 0;
    TrialResult result = testing::one_message(i + 1, 10 * i, outcomes[i], stream, hook,
                                              stream > 0 ? std::optional<double>(20.0 + i) : std::nullopt);
    result.settings.faults = {DrawnFault{options.faults.front(), 5 * i}};
    result.settings.deadline = std::chrono::milliseconds(options.deadline_ms);
    result.settings.product = options.product;
    result.fired = {FaultFiring{i % 2, 3}};
    result.ended_s = 0.25 * (i + 1);
    if (outcomes[i] == Outcome::duplicated) {
      result.stream_text = "listening\nRACE_TOKEN_x\n";
      result.hook_text = "{\"messages\":[\"RACE_TOKEN_x\"]}\n";
      result.unexpected_lines = {"RACE_TOKEN_"};
      result.unexpected_left_out = 2;
    }
    if (outcomes[i] == Outcome::lost) result.hook_text = "{\"messages\":[]}\n";
    if (outcomes[i] == Outcome::failed) {
      result.failure = "the trial's deadline of 10000 ms passed and its product children were ended";
    }
    made.results.push_back(std::move(result));
  }
  return made;
}

std::string run_output(const Exploration& exploration) {
  const Schedule schedule(exploration.context.options.hook_delay, exploration.context.options.seed);
  return start_line(exploration.context.options) +
         final_report(exploration.results, schedule, exploration.context.options, exploration.context, 1.5).text;
}

std::string record_of(const Exploration& exploration) {
  const nlohmann::ordered_json description = exploration_description(exploration.context);
  std::string record;
  for (const TrialResult& result : exploration.results) record += record_line(result, description);
  return record + closing_line(RunEnd::done, exploration.results.size(), description);
}

TEST(ExplorerOutput, TheEndOfARun) { testing::expect_golden(run_output(fixed_exploration()), "golden/run.txt"); }

TEST(ExplorerOutput, TheRecordOfItsTrials) {
  testing::expect_golden(record_of(fixed_exploration()), "golden/record.jsonl");
}

// `report` prints from the record what the run printed.
TEST(ExplorerOutput, WhatReportPrintsFromTheRecord) {
  const MergedRecords merged = merge_records({"trials.jsonl"}, {record_of(fixed_exploration())});
  Exploration read{merged.context, merged.results};
  read.context.options = merged.options;
  read.context.shell = Shell::posix;
  const Schedule schedule(read.context.options.hook_delay, read.context.options.seed);
  const std::string report =
      start_line(read.context.options) +
      final_report(read.results, schedule, read.context.options, read.context, merged.elapsed_s, completeness(merged).line).text;
  testing::expect_golden(report, "golden/report.txt");
  // A slice of two, with its record cut short, says so.
  Exploration half = fixed_exploration();
  half.context.options.shard_count = 2;
  half.context.options.seed = 7;
  std::erase_if(half.results, [](const TrialResult& result) { return result.settings.number % 2 == 0; });
  const std::string first_slice = record_of(half);
  const MergedRecords cut = merge_records({"a.jsonl"}, {first_slice.substr(0, first_slice.rfind("{\"slice_end\""))});
  EXPECT_EQ(completeness(cut).line, "incomplete: slice 2 of 2 missing; slice 1 cut short after 3 of 3 trials\n");

}

}  // namespace
}  // namespace skorrel::explore
