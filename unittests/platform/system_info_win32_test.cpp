// Tests platform/system_info_win32.cpp.

#include <windows.h>

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <thread>

#include "platform/system_info.h"

namespace skorrel::platform {
namespace {

TEST(SystemInfoWin32, IdsAreTheSystemsOwn) {
  EXPECT_EQ(current_process_id(), ::GetCurrentProcessId());
  EXPECT_EQ(current_thread_id(), ::GetCurrentThreadId());
  std::uint64_t other = 0;
  DWORD other_system = 0;
  // GetCurrentThreadId answers for its caller, so the reference value is taken on the new thread
  // and compared after join().
  std::thread([&] {
    other = current_thread_id();
    other_system = ::GetCurrentThreadId();
  }).join();
  EXPECT_EQ(other, other_system);
  EXPECT_NE(other, current_thread_id());
}

TEST(SystemInfoWin32, ParallelismIsTheAffinityMasksCount) {
  DWORD_PTR process_mask = 0;
  DWORD_PTR system_mask = 0;
  // The call fills in both masks, but only the process's own counts below, as it may be narrower
  // than the system's.
  ASSERT_TRUE(::GetProcessAffinityMask(::GetCurrentProcess(), &process_mask, &system_mask));
  const std::optional<unsigned> count = available_parallelism();
  ASSERT_TRUE(count);
  // One set bit stands for one processor, so a mask of 0b1011 gives 3.
  EXPECT_EQ(*count, static_cast<unsigned>(std::popcount(static_cast<std::uint64_t>(process_mask))));
}

}  // namespace
}  // namespace skorrel::platform
