// The files a user names to the built skorrel-explore, in a folder whose name and their own go
// beyond ASCII, as user folders often do (C:\Users\Jürgen): the record is made under that very
// name, `report` reads it back, and a folder that is not there is named as given. On Windows
// a narrow open takes such a name through the ANSI code page and makes another file, or none.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/file_io.h"
#include "platform/temp_dir.h"
#include "unittests/support/run_exe.h"

namespace skorrel::explore {
namespace {

namespace fs = std::filesystem;
using platform::path_from_utf8;
using platform::path_to_utf8;

// A start of the stand-in under Wine can take longer than --settle ready allows.
const std::vector<std::string> SHORT_RUN{"--trials", "2", "--hook-delay", "0", "--settle", "1500", "--quiet",
                                         "--morv", MORV_EXE};

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(path_to_utf8(entry.path().filename()));
  return names;
}

TEST(ExploreFiles, ARecordNamedBeyondAsciiIsMadeUnderItsNameAndReadBackByReport) {
  const platform::TempDir dir = platform::TempDir::create();
  const fs::path folder = dir.path() / path_from_utf8("l\u00f6g dir");
  platform::create_dir_all(folder);
  const std::string record = path_to_utf8(folder / path_from_utf8("rec-\u00fc.jsonl"));
  std::vector<std::string> args = SHORT_RUN;
  args.insert(args.end(), {"--record", record});
  const testing::ExeResult run = testing::run_exe(EXPLORE_EXE, args);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(names_in(folder), std::vector<std::string>{"rec-\u00fc.jsonl"});

  const testing::ExeResult report = testing::run_exe(EXPLORE_EXE, {"report", "--quiet", record});
  EXPECT_EQ(report.status, 0) << report.out << report.err;
  EXPECT_NE(report.out.find("\n2 trials in "), std::string::npos) << report.out;

  // A folder that is not there is named in the error as the user wrote it.
  const std::string nowhere = path_to_utf8(folder / path_from_utf8("n\u00f6ne") / "rec.jsonl");
  args = SHORT_RUN;
  args.insert(args.end(), {"--record", nowhere});
  const testing::ExeResult refused = testing::run_exe(EXPLORE_EXE, args);
  EXPECT_NE(refused.status, 0);
  EXPECT_NE(refused.err.find(nowhere), std::string::npos) << refused.err;
}

}  // namespace
}  // namespace skorrel::explore
