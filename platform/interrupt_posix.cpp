#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <mutex>

#include "platform/interrupt.h"
#include "platform/os_error.h"
#include "platform/thread.h"

namespace skorrel::platform {
namespace {

constexpr std::array<int, 3> INTERRUPT_SIGNALS{SIGINT, SIGTERM, SIGHUP};
constexpr std::size_t WATCH_STACK_SIZE = 1024 * 1024;

// The handler's whole state: the first signal's number, and the pipe end that wakes the
// watching thread. Both are set before any handler is installed.
std::atomic<int> first_signal{0};
std::atomic<int> wake_write_fd{-1};
static_assert(std::atomic<int>::is_always_lock_free, "used inside a signal handler");

// Async-signal-safe: called from the handler too.
void restore_default(int signal_number) noexcept {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal_number, &action, nullptr);
}

extern "C" void on_interrupt(int signal_number) {
  int expected = 0;
  if (!first_signal.compare_exchange_strong(expected, signal_number)) {
    // A second interrupt: no waiting for the clean-up. The signal is blocked while its
    // handler runs, so the one raised here strikes, with the default action, on return.
    restore_default(signal_number);
    ::raise(signal_number);
    return;
  }
  const int saved_errno = errno;
  const char byte = 0;
  // Non-blocking, and the only write ever made: it cannot fail in a way that matters.
  [[maybe_unused]] const ssize_t ignored = ::write(wake_write_fd.load(), &byte, 1);
  errno = saved_errno;
}

[[noreturn]] void die_by(int signal_number) noexcept {
  restore_default(signal_number);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(signal_number);
  // Not reached while the default action is what was restored above; should anything have
  // intercepted the signal, the shell's convention for a death by it is the next best thing.
  ::_exit(128 + signal_number);
}

void watch(const InterruptCleanUp& clean_up, int wake_read_fd) noexcept {
  while (first_signal.load() == 0) {
    char byte = 0;
    const ssize_t got = ::read(wake_read_fd, &byte, 1);
    if (got == -1 && errno == EINTR) continue;
    if (got != 1) {
      // The watch cannot go on. Interrupts get their default effect back, rather than
      // being recorded with nobody to act on them.
      for (const int signal_number : INTERRUPT_SIGNALS) restore_default(signal_number);
      if (const int pending = first_signal.load(); pending != 0) die_by(pending);
      return;
    }
  }
  const int signal_number = first_signal.load();
  try {
    if (clean_up) clean_up();
  } catch (...) {
    // The interrupt ends the process whatever the clean-up managed.
  }
  die_by(signal_number);
}

}  // namespace

void end_process_on_interrupt(InterruptCleanUp clean_up) {
  static std::mutex install_mutex;
  static bool installed = false;
  const std::lock_guard lock(install_mutex);
  if (installed) return;

  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) == -1) throw OsError("create interrupt pipe", errno);
  // The handler must never block on a full pipe; the watcher must block on an empty one.
  if (::fcntl(fds[1], F_SETFL, O_NONBLOCK) == -1) {
    const int error = errno;
    ::close(fds[0]);
    ::close(fds[1]);
    throw OsError("create interrupt pipe", error);
  }
  try {
    Thread::spawn("interrupt_watch", WATCH_STACK_SIZE, [clean_up = std::move(clean_up), read_fd = fds[0]] {
      watch(clean_up, read_fd);
    }).detach();
  } catch (const OsError&) {
    ::close(fds[0]);
    ::close(fds[1]);
    throw;
  }
  wake_write_fd.store(fds[1]);

  struct sigaction action {};
  action.sa_handler = on_interrupt;
  // Slow calls elsewhere go on as if nothing happened; only the watcher acts.
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (const int signal_number : INTERRUPT_SIGNALS) sigaddset(&action.sa_mask, signal_number);
  for (const int signal_number : INTERRUPT_SIGNALS) {
    struct sigaction previous {};
    if (::sigaction(signal_number, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
    ::sigaction(signal_number, &action, nullptr);
  }
  installed = true;
}

}  // namespace skorrel::platform
