// A hunt's findings written to its record and read back by `report`: a violation shrunk
// again from a later trial keeps where it was first seen and says where it was shrunk from.

#include "explore/hunt_merge.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "explore/hunt_record.h"
#include "explore/record.h"

namespace skorrel::explore {
namespace {

HuntFinding merge_finding(unsigned confirmed, unsigned shrinks, std::uint64_t shrunk_from) {
  HuntFinding finding;
  finding.arm = "listener:rename:delay=1..100";
  finding.outcome = Outcome::duplicated;
  finding.trial = 17;
  finding.search_trials = 20;
  finding.seconds = 3.5;
  finding.reproduction.faults = {{parse_fault("listener:rename:delay=12"), 12}};
  finding.shrink_runs = 18;
  finding.confirmed = confirmed;
  finding.confirm_runs = 10;
  finding.shrinks = shrinks;
  finding.shrunk_from = shrunk_from;
  return finding;
}

// The lines as a hunt's record holds them, each with the hunt's description, and its closing line.
std::string merge_record(const std::vector<nlohmann::ordered_json>& lines) {
  const nlohmann::ordered_json description = hunt_description(HuntOptions{}, "skorrel-explore", std::nullopt);
  std::string text;
  for (nlohmann::ordered_json line : lines) {
    line["exploration"] = description;
    text += line.dump() + "\n";
  }
  return text + closing_line(RunEnd::done, 0, description);
}

TEST(HuntMergeFindings, AViolationShrunkAgainIsReadBackFromItsLaterShrink) {
  const std::string text = merge_record({hunt_finding_line(merge_finding(0, 1, 0)),
                                         hunt_finding_line(merge_finding(8, 2, 41))});
  const MergedHunt merged = merge_hunt_records({"hunt.jsonl"}, {text});
  ASSERT_EQ(merged.summary.findings.size(), 1u);
  const HuntFinding& finding = merged.summary.findings.front();
  EXPECT_EQ(finding.trial, 17u);
  EXPECT_EQ(finding.shrunk_from, 41u);
  EXPECT_EQ(finding.shrinks, 2u);
  EXPECT_EQ(finding.confirmed, 8u);
  const std::string report = hunt_report_text(merged.summary, merged.context);
  EXPECT_NE(report.find("  reproduces 8 of 10 (shrunk from trial 41 in 18 runs; the best of 2 shrinks): "),
            std::string::npos)
      << report;
}

TEST(HuntMergeFindings, AFindingOfAnOlderRecordWasShrunkOnceFromItsFirstTrial) {
  nlohmann::ordered_json line = hunt_finding_line(merge_finding(9, 1, 0));
  line["hunt_finding"].erase("shrunk_from");
  line["hunt_finding"].erase("shrinks");
  const MergedHunt merged = merge_hunt_records({"hunt.jsonl"}, {merge_record({line})});
  ASSERT_EQ(merged.summary.findings.size(), 1u);
  EXPECT_EQ(merged.summary.findings.front().shrunk_from, 17u);
  EXPECT_EQ(merged.summary.findings.front().shrinks, 1u);
  const std::string report = hunt_report_text(merged.summary, merged.context);
  EXPECT_NE(report.find("  reproduces 9 of 10 (shrunk in 18 runs): "), std::string::npos) << report;
}

}  // namespace
}  // namespace skorrel::explore
