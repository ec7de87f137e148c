/*
 * Compares the process and thread ids with what the kernel reports, on the test's own thread and
 * on a second one.
 */
#include "platform/system_info.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <thread>

namespace skorrel::platform {
namespace {

// The ids are the kernel's own: getpid and gettid.
TEST(SystemInfoPosix, ProcessAndThreadIds) {
  EXPECT_EQ(current_process_id(), static_cast<std::uint32_t>(::getpid()));
  const std::uint64_t main_id = current_thread_id();
  EXPECT_EQ(main_id, static_cast<std::uint64_t>(::syscall(SYS_gettid)));
  EXPECT_EQ(current_thread_id(), main_id);

  std::uint64_t other_id = 0;
  std::uint64_t other_expected = 0;
  // gettid answers for the calling thread, so the expected id has to be fetched in here. The
  // join() before the checks lets both threads use plain variables.
  std::thread([&] {
    other_id = current_thread_id();
    other_expected = static_cast<std::uint64_t>(::syscall(SYS_gettid));
  }).join();
  EXPECT_NE(other_id, 0u);
  EXPECT_EQ(other_id, other_expected);
  EXPECT_NE(other_id, main_id);
}

}  // namespace
}  // namespace skorrel::platform
