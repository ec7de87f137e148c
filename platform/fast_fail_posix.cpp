/*
 * Supplies the POSIX value as a constant, without asking the system.
 */
#include "platform/fast_fail.h"

namespace skorrel::platform {

std::int32_t fast_fail_exit_code() { return -1; }

}  // namespace skorrel::platform
