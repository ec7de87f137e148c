/*
 * Supplies the Windows value; the cast turns 0xC0000409 into -1073740791.
 */
#include "platform/fast_fail.h"

namespace skorrel::platform {

std::int32_t fast_fail_exit_code() { return static_cast<std::int32_t>(0xC0000409u); }

}  // namespace skorrel::platform
