// `report` over a pattern, as a Windows shell passes it on unexpanded: the program expands it
// itself, in a folder whose name goes beyond ASCII, and names a pattern that matches nothing.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/file_io.h"
#include "platform/temp_dir.h"
#include "unittests/support/run_exe.h"

namespace skorrel::explore {
namespace {

// A start of the stand-in under Wine can take longer than --settle ready allows.
const std::vector<std::string> PATTERN_RUN{"--trials", "2", "--hook-delay", "0", "--settle", "1500", "--quiet",
                                           "--morv", MORV_EXE};

TEST(ExploreFiles, ReportExpandsAPatternInAFolderNamedBeyondAscii) {
  const platform::TempDir dir = platform::TempDir::create();
  const std::filesystem::path folder = dir.path() / platform::path_from_utf8("r\u00e9p dir");
  platform::create_dir_all(folder);
  const std::string folder_text = platform::path_to_utf8(folder);
  for (const char* shard : {"1/2", "2/2"}) {
    std::vector<std::string> args = PATTERN_RUN;
    const std::string name = std::string("sh-") + shard[0] + ".jsonl";
    args.insert(args.end(), {"--seed", "5", "--shard", shard, "--record", folder_text + "\\" + name});
    const testing::ExeResult run = testing::run_exe(EXPLORE_EXE, args);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
  }
  // Both slices merged: a report of one of them would say that the other is missing.
  const testing::ExeResult report = testing::run_exe(EXPLORE_EXE, {"report", "--quiet", folder_text + "\\sh-*.jsonl"});
  EXPECT_EQ(report.status, 0) << report.out << report.err;
  EXPECT_EQ(report.out.find("incomplete"), std::string::npos) << report.out;
  EXPECT_NE(report.out.find("\n2 trials in "), std::string::npos) << report.out;

  const std::string none = folder_text + "\\trials-*.jsonl";
  const testing::ExeResult nothing = testing::run_exe(EXPLORE_EXE, {"report", none});
  EXPECT_EQ(nothing.status, 2);
  EXPECT_NE(nothing.err.find(none + ": no file matches the pattern"), std::string::npos) << nothing.err;
}

}  // namespace
}  // namespace skorrel::explore
