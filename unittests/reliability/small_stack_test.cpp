// A min-stack setting far below what the race needs must not crash the run: the runner
// gives its test threads a floor, and the race passes, or fails with its report and a full
// backtrace (the deepest path), as with the default stack.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/temp_dir.h"
#include "unittests/support/product_processes.h"
#include "unittests/support/run_exe.h"

namespace skorrel::testing {
namespace {

TEST(SmallStack, SettingsBelowTheFloorStillRunTheRace) {
  for (const char* stack : {"1000", "16384", "65536"}) {
    SCOPED_TRACE(std::string("SKORREL_MIN_STACK=") + stack);
    const platform::TempDir temp = platform::TempDir::create();
    const std::string homes = temp.path().string() + "/";

    const ExeResult passing = run_exe(SKORREL_EXE, {}, {{"TMPDIR", temp.path().string()}, {"SKORREL_MIN_STACK", stack}});
    EXPECT_EQ(passing.status, 0) << passing.out << passing.err;
    EXPECT_NE(passing.out.find("test stream_and_hook_check_deliver_exactly_once ... ok\n"), std::string::npos);

    const ExeResult failing = run_exe(SKORREL_EXE, {},
                                      {{"TMPDIR", temp.path().string()},
                                       {"SKORREL_MIN_STACK", stack},
                                       {"SKORREL_BACKTRACE", "full"},
                                       {"MORV_FAULT", "send_fails"}});
    EXPECT_EQ(failing.status, 101) << failing.out << failing.err;
    EXPECT_NE(failing.out.find("assertion `left == right` failed: send must exit 0; stderr: morv: send refused"),
              std::string::npos)
        << failing.out;
    EXPECT_NE(failing.out.find("stack backtrace:\n"), std::string::npos) << failing.out;

    EXPECT_TRUE(std::filesystem::is_empty(temp.path())) << "an isolated home was left behind";
    EXPECT_TRUE(processes_gone("KESH_HOME", homes, 30)) << "a product process outlived its home";
  }
}

}  // namespace
}  // namespace skorrel::testing
