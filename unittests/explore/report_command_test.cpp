// `skorrel-explore report` over records written here: its exit status, where its line on what
// the records lack goes, and its warning for a line skipped. No trial runs.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "explore/record.h"
#include "platform/file_io.h"
#include "platform/temp_dir.h"
#include "unittests/explore/trial_fixture.h"
#include "unittests/support/run_exe.h"

namespace skorrel::explore {
namespace {

// Slice `shard` of 2 of an exploration of 4 trials, as a run that got through it writes it;
// `outcome` is its first trial's.
std::string slice(unsigned shard, Outcome outcome = Outcome::stream) {
  Options options;
  options.trials = 4;
  options.seed = 3;
  options.product = "/m";
  options.shard = shard;
  options.shard_count = 2;
  const nlohmann::ordered_json description = exploration_description({"skorrel-explore", {}, options});
  const auto trial = [&](std::uint64_t number, Outcome how) {
    return record_line(testing::one_message(number, 10, how, how == Outcome::duplicated ? 2 : 1, 0), description);
  };
  return trial(shard, outcome) + trial(shard + 2, Outcome::stream) + closing_line(RunEnd::done, 2, description);
}

TEST(ReportCommand, ExitsByWhatTheRecordsHoldAndWhatTheyLack) {
  const platform::TempDir dir = platform::TempDir::create();
  const auto file = [&](const std::string& name, const std::string& text) {
    platform::write_file(dir.path() / name, text);
    return (dir.path() / name).string();
  };
  const std::string first = file("a.jsonl", slice(1));
  const std::string second = file("b.jsonl", slice(2));
  const std::string violation = file("v.jsonl", slice(2, Outcome::duplicated));
  // A disk that filled up in the middle of the second trial's line.
  const std::string full = slice(2);
  const std::string cut = file("c.jsonl", full.substr(0, full.find('\n') + 30));
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string line;  // just before the summary
    std::string err;
  };
  const std::string missing = "incomplete: slice 2 of 2 missing\n";
  const std::string cut_words = "the line ends before its JSON does (cut short?)";
  const std::string skipped = "skorrel-explore report: warning: " + cut + ":2: " + cut_words + "; skipped\n";
  const std::string cut_short = "incomplete: slice 2 cut short after 1 of 2 trials\n";
  const Case cases[] = {
      {{first, second}, 0, "", ""},
      {{first}, 4, missing, ""},
      {{first, "--partial"}, 0, missing, ""},
      // A violation is an answer, however much is missing.
      {{violation}, 1, "incomplete: slice 1 of 2 missing\n", ""},
      {{first, cut}, 2, "-", "skorrel-explore report: error: " + cut + ":2: " + cut_words + "\n"},
      {{first, cut, "--skip-bad-lines"}, 4, cut_short, skipped},
      {{first, cut, "--skip-bad-lines", "--partial"}, 0, cut_short, skipped},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"report", "--quiet"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const testing::ExeResult result = testing::run_exe(EXPLORE_EXE, args);
    const std::string name = c.args.back();
    EXPECT_EQ(result.status, c.status) << name << "\n" << result.out << result.err;
    EXPECT_EQ(result.err, c.err) << name;
    if (c.line == "-") {
      EXPECT_EQ(result.out, "") << name;
      continue;
    }
    // The line stands just above the summary, which closes the report.
    const std::size_t summary = result.out.rfind('\n', result.out.size() - 2) + 1;
    const std::size_t before = result.out.rfind('\n', summary - 2) + 1;
    EXPECT_EQ(result.out.substr(before, summary - before), c.line.empty() ? "failed trials: 0\n" : c.line)
        << name << "\n" << result.out;
  }
}

}  // namespace
}  // namespace skorrel::explore
