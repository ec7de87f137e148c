/*
 * Checks what holds on every system without asking for its native ids: thread ids differ between
 * live threads and stay the same within one, while the process id is shared.
 */
#include "platform/system_info.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "os_probe.h"

namespace skorrel::platform {
namespace {

TEST(SystemInfo, ThreadIdsAreStableAndDistinct) {
  const std::uint32_t process_id = current_process_id();
  const std::uint64_t main_id = current_thread_id();
  EXPECT_NE(process_id, 0u);
  EXPECT_EQ(current_thread_id(), main_id);
  std::uint64_t other_id = 0;
  std::uint32_t other_process_id = 0;
  std::thread([&] {
    other_id = current_thread_id();
    other_process_id = current_process_id();
  }).join();
  EXPECT_NE(other_id, 0u);
  EXPECT_NE(other_id, main_id);
  EXPECT_EQ(other_process_id, process_id);
}

TEST(SystemInfo, AvailableParallelismIsPositive) {
  const std::optional<unsigned> count = available_parallelism();
  // Stops the test here if there is no count, since reading an empty optional is undefined.
  ASSERT_TRUE(count.has_value());
  EXPECT_GE(*count, 1u);
}

TEST(SystemInfo, LowestAllowedProcessorIsTheFirstOfTheAffinity) {
  const std::vector<unsigned> ours = testing::allowed_processors();
  ASSERT_FALSE(ours.empty());
  // Holds only if allowed_processors() puts the lowest number first; the check above keeps front()
  // off an empty vector.
  EXPECT_EQ(lowest_allowed_processor(), ours.front());
}

}  // namespace
}  // namespace skorrel::platform
