/*
 * Resolves the stack size of a test thread; the floor applies to parsed numbers, so a setting of 0
 * gives the floor and not the default.
 */
#include "runner/stack_size.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "text/number.h"

namespace skorrel {

std::size_t test_stack_size(const std::optional<std::string>& setting) {
  if (!setting) return DEFAULT_TEST_STACK;
  const text::ParsedNumber parsed = text::parse_u64(*setting);
  if (!parsed.ok()) return DEFAULT_TEST_STACK;
  constexpr std::uint64_t largest = std::numeric_limits<std::size_t>::max();
  // Clamped before the cast, so that where size_t has 32 bits a huge number cannot wrap to a small
  // one.
  const std::size_t bytes = static_cast<std::size_t>(std::min(parsed.value, largest));
  return std::max(bytes, TEST_STACK_FLOOR);
}

}  // namespace skorrel
