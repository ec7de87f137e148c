#pragma once
// The stack reservation of a test thread.

#include <cstddef>
#include <optional>
#include <string>

namespace skorrel {

// Without a min-stack setting, or with one that is not a number.
inline constexpr std::size_t DEFAULT_TEST_STACK = 2 * 1024 * 1024;

// The least stack a test thread gets, whatever the setting asks for: what this program's
// tests need, measured with a failure report and a full backtrace (the deepest path), with
// a margin. The sanitizers' instrumentation makes every frame larger.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr std::size_t TEST_STACK_FLOOR = 1024 * 1024;
#else
inline constexpr std::size_t TEST_STACK_FLOOR = 256 * 1024;
#endif

// The stack size for the min-stack setting's value (nothing when it is unset): its byte
// count, the default when it is no number, and never less than the floor.
std::size_t test_stack_size(const std::optional<std::string>& setting);

}  // namespace skorrel
