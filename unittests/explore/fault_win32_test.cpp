#include <gtest/gtest.h>

#include "explore/fault.h"
#include "explore/tracer_check.h"

namespace skorrel::explore {
namespace {

// strace is Linux's: everything else of the explorer works here, --fault is refused.
TEST(TracerCheck, RefusesFaultsOffLinux) {
  const TracerCheck check = check_tracer({parse_fault("listener:rename:trace")});
  EXPECT_EQ(check.problem, "--fault: faults are injected by strace, which runs on Linux only");
}

}  // namespace
}  // namespace skorrel::explore
