#pragma once
// The one place where interrupted system calls are restarted.

#include <cerrno>

namespace skorrel::platform::detail {

// Calls `call` again for as long as it fails with EINTR; returns its last result. Not for
// close(2): on Linux the descriptor is gone even when close reports EINTR.
template <typename Call>
auto retry_on_eintr(Call&& call) {
  for (;;) {
    auto result = call();
    if (!(result == -1 && errno == EINTR)) return result;
  }
}

}  // namespace skorrel::platform::detail
