#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/console.h"
#include "platform/detail/eintr_posix.h"
#include "platform/detail/sigpipe_posix.h"
#include "platform/os_error.h"
#include "platform/standard_streams.h"

namespace skorrel::platform {
namespace {

void write_all_to(int fd, std::string_view bytes, const char* operation) {
  // A reader of our output that went away (`| head`) becomes an error the caller can
  // report, not a silent death by SIGPIPE.
  detail::ignore_sigpipe();
  // Held by the null device only so that no file takes its place: still closed for us.
  if (standard_stream_was_closed(fd)) throw OsError(operation, EBADF);
  while (!bytes.empty()) {
    const ssize_t put =
        detail::retry_on_eintr([&] { return ::write(fd, bytes.data(), bytes.size()); });
    if (put == -1) throw OsError(operation, errno);
    if (put == 0) throw OsError(operation, "the device took no bytes");
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
}

}  // namespace

void write_stdout(std::string_view bytes) {
  write_all_to(STDOUT_FILENO, bytes, "write to standard output");
}

void write_stderr(std::string_view bytes) {
  write_all_to(STDERR_FILENO, bytes, "write to standard error");
}

std::optional<OsError> stdout_reader_gone() {
  constexpr const char* operation = "write to standard output";
  if (standard_stream_was_closed(STDOUT_FILENO)) return OsError(operation, EBADF);
  // The writing end of a pipe without a reader polls as an error, of a socket as hung up;
  // a write would fail with EPIPE either way.
  pollfd watch{STDOUT_FILENO, POLLOUT, 0};
  if (::poll(&watch, 1, 0) != 1) return std::nullopt;
  if ((watch.revents & POLLNVAL) != 0) return OsError(operation, EBADF);
  if ((watch.revents & (POLLERR | POLLHUP)) != 0) return OsError(operation, EPIPE);
  return std::nullopt;
}

bool stdout_is_terminal() { return ::isatty(STDOUT_FILENO) == 1; }

bool stderr_is_terminal() { return ::isatty(STDERR_FILENO) == 1; }

void exit_now(int status) { std::_Exit(status); }

void abort_fast() { std::abort(); }

}  // namespace skorrel::platform
