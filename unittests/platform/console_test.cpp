// How platform/console.h ends the process, the same contract on every system.

#include "platform/console.h"

#include <gtest/gtest.h>

#include "os_probe.h"
#include "test_child.h"

namespace skorrel::platform {
namespace {

using testing::run_piped;
using testing::test_child;

// The child's exit handler would change the status to 99 if it ran.
TEST(Console, ExitNowSkipsExitHandlers) { EXPECT_EQ(run_piped(test_child("exit-now").arg("42")).code, 42); }

TEST(Console, AbortFastEndsWithTheSystemsFastFailStatus) {
  EXPECT_EQ(run_piped(test_child("fast-fail")).code, testing::fast_fail_exit_code());
}

}  // namespace
}  // namespace skorrel::platform
