/*
 * Checks that a reservation keeps its start address while its usable part grows, that a request
 * beyond the capacity is refused, and that a reservation the system denies leaves an empty object.
 */
#include "platform/reserved_memory.h"

#include <cstddef>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

namespace skorrel::platform {
namespace {

constexpr std::size_t MIB = std::size_t{1} << 20;

TEST(ReservedMemory, GrowsInPlaceUpToItsCapacity) {
  ReservedMemory memory(64 * MIB);
  ASSERT_NE(memory.data(), nullptr);
  EXPECT_EQ(memory.capacity(), 64 * MIB);
  char* const start = memory.data();

  // Across the first 2 MiB, where huge pages may begin, and to the very last byte.
  for (const std::size_t size : {std::size_t{1}, 3 * MIB, 64 * MIB}) {
    ASSERT_TRUE(memory.make_usable(size)) << size;
    // Only the upper half is written: size 1 gives offset 0, while the later rounds start at 1.5
    // and 32 MiB. So start[0] still being 'a' afterwards shows that growing kept the contents.
    std::memset(start + size / 2, 'a', size - size / 2);
    EXPECT_EQ(memory.data(), start);
  }
  EXPECT_EQ(start[0], 'a');
  EXPECT_EQ(start[64 * MIB - 1], 'a');
  EXPECT_TRUE(memory.make_usable(MIB)) << "shrinking asks for nothing new";
  EXPECT_FALSE(memory.make_usable(64 * MIB + 1));
}

TEST(ReservedMemory, IsEmptyWhenTheSystemRefusesTheReservation) {
  ReservedMemory memory(std::numeric_limits<std::size_t>::max() / 2);
  EXPECT_EQ(memory.data(), nullptr);
  EXPECT_EQ(memory.capacity(), 0u);
  EXPECT_FALSE(memory.make_usable(1));
}

}  // namespace
}  // namespace skorrel::platform
