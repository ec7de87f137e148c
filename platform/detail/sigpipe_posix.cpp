#include "platform/detail/sigpipe_posix.h"

#include <signal.h>

namespace skorrel::platform::detail {

void ignore_sigpipe() noexcept {
  // A function-local static gives the once-only, thread-safe set-up.
  static const bool ignored = [] {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    return sigaction(SIGPIPE, &action, nullptr) == 0;
  }();
  (void)ignored;
}

}  // namespace skorrel::platform::detail
