// The strace arguments of a fault, run for real around coreutils' mkdir: what each action
// does to the call it names.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "explore/fault.h"
#include "platform/temp_dir.h"
#include "unittests/support/run_exe.h"

namespace skorrel::explore {
namespace {

namespace fs = std::filesystem;

struct Traced {
  testing::ExeResult result;
  bool made = false;
};

// mkdir of a fresh directory under strace with `fault`, its path below the scratch folder
// (which stands for the agent's).
Traced mkdir_under(const std::string& fault) {
  const platform::TempDir scratch = platform::TempDir::create();
  const fs::path target = scratch.path() / "made";
  std::vector<std::string> args = strace_arguments({parse_fault(fault)}, {0}, "/dev/null", scratch.path().string());
  args.push_back("mkdir");
  args.push_back(target.string());
  Traced traced{testing::run_exe("strace", args), false};
  traced.made = fs::exists(target);
  return traced;
}

TEST(FaultUnderStrace, EachActionDoesWhatItSaysToTheCallItNames) {
  const Traced traced = mkdir_under("all:mkdir:trace");
  EXPECT_EQ(traced.result.status, 0) << traced.result.err;
  EXPECT_TRUE(traced.made);

  const Traced failed = mkdir_under("all:mkdir:error=EACCES@1");
  EXPECT_NE(failed.result.status, 0);
  EXPECT_NE(failed.result.err.find("Permission denied"), std::string::npos) << failed.result.err;
  EXPECT_FALSE(failed.made);

  // strace ends as its traced program did, by a signal: no exit code. The call never ran.
  const Traced killed = mkdir_under("all:mkdir:kill");
  EXPECT_EQ(killed.result.status, -1) << killed.result.err;
  EXPECT_FALSE(killed.made);

  // A later call than the program makes: nothing is injected.
  const Traced missed = mkdir_under("all:mkdir:kill@2");
  EXPECT_EQ(missed.result.status, 0) << missed.result.err;
  EXPECT_TRUE(missed.made);
}

// A path limits the injection to the calls on that file, below the agent's folder.
TEST(FaultUnderStrace, APathLimitsTheFaultToTheCallsOnItsFile) {
  const Traced on_it = mkdir_under("all:mkdir:error=EACCES/path=made");
  EXPECT_NE(on_it.result.status, 0);
  EXPECT_FALSE(on_it.made);

  const Traced elsewhere = mkdir_under("all:mkdir:error=EACCES/path=other");
  EXPECT_EQ(elsewhere.result.status, 0) << elsewhere.result.err;
  EXPECT_TRUE(elsewhere.made);

  // The number counts the calls on the file alone.
  const Traced second = mkdir_under("all:mkdir:error=EACCES@2/path=made");
  EXPECT_EQ(second.result.status, 0) << second.result.err;
  EXPECT_TRUE(second.made);
}

}  // namespace
}  // namespace skorrel::explore
