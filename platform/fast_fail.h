#pragma once
// What a parent reads when a child ends through abort_fast() (platform/console.h).

#include <cstdint>

namespace skorrel::platform {

// The child's exit code in the form ChildOutput and ExitCheck give it: -1 on POSIX, where
// the abort is a signal and there is no exit code; STATUS_STACK_BUFFER_OVERRUN (0xC0000409,
// negative as a signed number) on Windows.
std::int32_t fast_fail_exit_code();

}  // namespace skorrel::platform
