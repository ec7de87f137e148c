// Command::own_process_tree on Windows behind a .cmd launcher, as npm's shims start a
// program: cmd.exe runs the real program as its child, and killing the launcher must end
// that program too (the job object holds both).

#include <gtest/gtest.h>

#include <string>

#include "os_probe.h"
#include "platform/file_io.h"
#include "platform/process.h"
#include "platform/temp_dir.h"
#include "test_child.h"

namespace skorrel::platform {
namespace {

using testing::finish_or_unblock;

TEST(ProcessTreeWin32, KillingACmdLauncherEndsTheProgramItStarted) {
  const TempDir dir = TempDir::create();
  const auto script = dir.path() / "launcher.cmd";
  // Longer than finish_or_unblock's bound, so that a program left running fails the test.
  write_file(script, std::string("@\"") + PLATFORM_TEST_CHILD + "\" tree 35\r\n");
  Command command(script.string());
  command.stdout_mode = Stdio::pipe;
  command.own_process_tree = true;
  Child child = Child::spawn(command);
  Pipe out = std::move(child.take_stdout().value());
  std::string seen;
  char buffer[256];
  while (seen.find("started\n") == std::string::npos) {
    const std::size_t got = out.read(buffer, sizeof buffer);
    if (got == 0) break;
    seen.append(buffer, got);
  }
  ASSERT_NE(seen.find("started\n"), std::string::npos) << seen;
  child.kill();
  child.wait();
  const std::string rest = finish_or_unblock([] {}, [&] {
    std::string bytes;
    while (const std::size_t got = out.read(buffer, sizeof buffer)) bytes.append(buffer, got);
    return bytes;
  });
  EXPECT_EQ(rest, "");
}

}  // namespace
}  // namespace skorrel::platform
