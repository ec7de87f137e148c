#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/detail/kill_handle.h"

namespace skorrel::platform::detail {
namespace {

// Through syscall(): the C library's wrappers are younger than the kernel calls.
int open_pidfd(pid_t pid) noexcept {
#if defined(SYS_pidfd_open)
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  errno = ENOSYS;
  return -1;
#endif
}

int signal_pidfd(int fd, int signal_number) noexcept {
#if defined(SYS_pidfd_send_signal)
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, fd, signal_number, nullptr, 0));
#else
  (void)fd;
  (void)signal_number;
  errno = ENOSYS;
  return -1;
#endif
}

}  // namespace

KillHandle KillHandle::open(std::uint32_t process_id, std::intptr_t tree) noexcept {
  const int fd = open_pidfd(static_cast<pid_t>(process_id));
  return KillHandle(fd == -1 ? none : static_cast<std::intptr_t>(fd), process_id, tree);
}

void KillHandle::close() noexcept {
  if (handle_ != none) ::close(static_cast<int>(handle_));
  handle_ = none;
  tree_ = none;
}

void KillHandle::kill() noexcept {
  if (tree_ != none) {
    // The group id is the leader's process id, which names our child's group for as long as
    // the leader has not been reaped (see platform/process_posix.cpp): platform::Child keeps
    // a tree's leader un-reaped until it is released, and a registry's owner unregisters it
    // first, which during a clean-up returns only once the clean-up has signalled it
    // (CleanupRegistry). The pidfd, where there is one, checks it: signal 0 reaches a live
    // or zombie process and fails once it has been reaped. Signalled before the leader, so
    // that the leader cannot be reaped in between for having died of our signal.
    const bool leader_unreaped = handle_ == none || signal_pidfd(static_cast<int>(handle_), 0) == 0;
    if (leader_unreaped) ::killpg(static_cast<pid_t>(tree_), SIGKILL);
  }
  if (handle_ != none) {
    signal_pidfd(static_cast<int>(handle_), SIGKILL);
    return;
  }
  // Without a pidfd only the id is left; it names the child for as long as the owner has
  // not reaped it, which the registry's owners do only after they are done with it.
  if (id_ != 0) ::kill(static_cast<pid_t>(id_), SIGKILL);
}

void KillHandle::wait_until(std::chrono::steady_clock::time_point deadline) noexcept {
  // A pidfd turns readable when its process has ended. Without one there is no way to
  // watch a child someone else reaps; the directory removal's passes absorb the rest.
  if (handle_ == none) return;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    pollfd watch{static_cast<int>(handle_), POLLIN, 0};
    const int ready = ::poll(&watch, 1, static_cast<int>(std::min<long long>(left.count(), 60'000)));
    if (ready != 0 && !(ready == -1 && errno == EINTR)) return;
  }
}

}  // namespace skorrel::platform::detail
