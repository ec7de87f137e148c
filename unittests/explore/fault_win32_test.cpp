#include <gtest/gtest.h>

#include "explore/fault.h"
#include "explore/tracer_check.h"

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

}  // namespace
}  // namespace skorrel::explore
