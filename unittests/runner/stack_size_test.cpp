/*
 * Checks how test_stack_size() turns an optional text setting into a byte count.
 */
#include "runner/stack_size.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace skorrel {
namespace {

TEST(TestStackSize, FollowsTheSettingButNeverGoesBelowTheFloor) {
  struct Case {
    std::optional<std::string> setting;
    std::size_t expected;
  };
  // Unset, unparsable, negative or overflowing settings give the default, whereas valid numbers
  // below the floor are raised to it; 0 is therefore the floor, not the default.
  const Case cases[] = {
      {std::nullopt, DEFAULT_TEST_STACK},
      {"", DEFAULT_TEST_STACK},
      {"lots", DEFAULT_TEST_STACK},
      {"-1", DEFAULT_TEST_STACK},
      {"99999999999999999999", DEFAULT_TEST_STACK},
      {"0", TEST_STACK_FLOOR},
      {"1000", TEST_STACK_FLOOR},
      {"16384", TEST_STACK_FLOOR},
      {"65536", TEST_STACK_FLOOR},
      {std::to_string(TEST_STACK_FLOOR + 1), TEST_STACK_FLOOR + 1},
      {"10485760", 10485760},
  };
  for (const Case& c : cases) EXPECT_EQ(test_stack_size(c.setting), c.expected) << c.setting.value_or("<unset>");
}

}  // namespace
}  // namespace skorrel
