/*
 * Puts /dev/null into standard descriptors found closed, once per process, and records them in
 * flags that standard_stream_was_closed reads; until that first pass, the flags are false.
 */
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstddef>

#include "platform/detail/eintr_posix.h"
#include "platform/standard_streams.h"

namespace skorrel::platform {
namespace {

std::array<std::atomic<bool>, 3> closed_at_start{};

bool is_closed(int fd) { return ::fcntl(fd, F_GETFD) == -1 && errno == EBADF; }

}  // namespace

void hold_standard_streams() {
  static const bool held = [] {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
      if (!is_closed(fd)) continue;
      closed_at_start[static_cast<std::size_t>(fd)] = true;
      // Without close-on-exec: a child inheriting the stream finds the null device there.
      const int mode = fd == STDIN_FILENO ? O_RDONLY : O_WRONLY;
      const int null = detail::retry_on_eintr([&] { return ::open("/dev/null", mode); });
      // open returns the lowest free number, so with 0 in use and 1 closed it returns 1 itself;
      // closing that would free the slot again.
      if (null == -1 || null == fd) continue;
      ::dup2(null, fd);
      ::close(null);
    }
    return true;
  }();
  (void)held;
}

bool standard_stream_was_closed(int stream) {
  return stream >= 0 && stream <= 2 && closed_at_start[static_cast<std::size_t>(stream)];
}

}  // namespace skorrel::platform
