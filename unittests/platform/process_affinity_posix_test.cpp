// Command::one_processor on Linux beyond the common contract (process_affinity_test.cpp): a
// restricted set of processors, the child's affinity as the kernel reports it from outside,
// and a tracer started as the child.

#include <gtest/gtest.h>
#include <sched.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "os_probe.h"
#include "platform/process.h"
#include "test_child.h"

namespace skorrel::platform {
namespace {

using testing::allowed_processors;
using testing::processor_list;

// The processors the kernel lets process `id` run on, as /proc shows them ("0-3,5").
std::string cpus_allowed_list(std::uint32_t id) {
  std::ifstream status("/proc/" + std::to_string(id) + "/status");
  const std::string key = "Cpus_allowed_list:";
  for (std::string line; std::getline(status, line);) {
    if (!line.starts_with(key)) continue;
    const std::size_t start = line.find_first_not_of(" \t", key.size());
    return start == std::string::npos ? "" : line.substr(start);
  }
  return "<none>";
}

// As under taskset or in a container, the spawning thread's set does not start at the
// machine's first processor: the child gets the lowest of that set, and the thread gets its
// set back.
TEST(ProcessAffinityPosix, TheLowestOfARestrictedSetSeenFromOutside) {
  const std::vector<unsigned> ours = allowed_processors();
  if (ours.size() < 2) GTEST_SKIP() << "this process may run on one processor only";
  const std::vector<unsigned> restricted(ours.begin() + 1, ours.end());
  // A thread of its own, so that the test's main thread keeps its affinity whatever happens.
  std::thread([&] {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (const unsigned cpu : restricted) CPU_SET(cpu, &set);
    ASSERT_EQ(::sched_setaffinity(0, sizeof set, &set), 0);

    Command command = testing::test_child("wait-stdin");
    command.stdin_mode = Stdio::pipe;
    command.one_processor = true;
    Child child = Child::spawn(command);
    EXPECT_EQ(cpus_allowed_list(child.id()), std::to_string(restricted.front()));
    EXPECT_EQ(allowed_processors(), restricted);
    child.take_stdin()->close();
    EXPECT_EQ(child.wait(), 0);
  }).join();
}

// How the explorer uses it: strace is the child, and the program it traces runs where strace
// does, with what it starts in turn.
TEST(ProcessAffinityPosix, ATracerPassesTheProcessorOnToWhatItTraces) {
  const std::vector<unsigned> ours = allowed_processors();
  ASSERT_FALSE(ours.empty());
  Command command("strace");
  command.arg("-f").arg("-qq").arg("-o").arg("/dev/null").arg(PLATFORM_TEST_CHILD).arg("affinity-child");
  command.one_processor = true;
  ChildOutput output;
  try {
    output = testing::run_piped(command);
  } catch (const OsError& error) {
    GTEST_SKIP() << "no strace: " << error.what();
  }
  EXPECT_EQ(allowed_processors(), ours) << "the spawning thread's own affinity is back";
  if (output.code != 0) GTEST_SKIP() << "strace cannot trace here: " << output.err;
  EXPECT_EQ(output.out, processor_list({ours.front()}) + "\n");
}

}  // namespace
}  // namespace skorrel::platform
