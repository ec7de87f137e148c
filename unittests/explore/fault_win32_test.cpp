#include <gtest/gtest.h>

#include "explore/fault.h"
#include "explore/tracer_check.h"
#include "unittests/support/run_exe.h"

namespace skorrel::explore {
namespace {

// strace is Linux's: everything else of the explorer works here, --fault and --explain are
// refused.
TEST(TracerCheck, RefusesFaultsAndTimelinesOffLinux) {
  const TracerCheck check = check_tracer({parse_fault("listener:rename:trace")});
  EXPECT_EQ(check.problem, "--fault: faults are injected by strace, which runs on Linux only");
  EXPECT_EQ(check_tracer({}, TracerUse::timeline).problem,
            "--explain: the timeline is traced by strace, which runs on Linux only");
}

// A hunt traces every invocation: refused as a whole, with one line and a usage error's status.
TEST(TracerCheck, RefusesAHuntOffLinuxWithOneLine) {
  const testing::ExeResult run = testing::run_exe(EXPLORE_EXE, {"hunt", "--trials", "5"});
  EXPECT_EQ(run.status, 2) << run.out << run.err;
  EXPECT_EQ(run.err,
            "skorrel-explore hunt: error: hunt: a hunt traces and injects with strace, which runs on Linux only\n");
  EXPECT_EQ(run.out, "");
}

}  // namespace
}  // namespace skorrel::explore
