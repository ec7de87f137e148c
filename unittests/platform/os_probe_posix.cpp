/*
 * Answers tests' questions about the calling process and thread through Linux and POSIX calls, and
 * turns system-specific error and exit codes into values a shared test can compare. The functions
 * keep no state of their own. A failed query yields false, zero or an empty result instead of an
 * exception.
 */
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "os_probe.h"

namespace skorrel::testing {

// Killed by SIGKILL: no exit code.
std::int32_t killed_exit_code() { return -1; }
// Ended by SIGABRT: no exit code either.
std::int32_t fast_fail_exit_code() { return -1; }

bool is_broken_pipe_error(int code) { return code == EPIPE; }

bool is_inheritable(const platform::Pipe& pipe) {
  const int flags = ::fcntl(static_cast<int>(pipe.native_handle()), F_GETFD);
  return flags != -1 && (flags & FD_CLOEXEC) == 0;
}

std::size_t current_stack_reservation() {
  std::size_t size = 0;
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
  pthread_attr_getstacksize(&attr, &size);
  pthread_attr_destroy(&attr);
  return size;
}

std::string system_thread_name() {
  char buffer[64] = {};
  pthread_getname_np(pthread_self(), buffer, sizeof buffer);
  return buffer;
}

std::vector<unsigned> allowed_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<unsigned> processors;
  // Pid 0 means the calling thread, so a thread that narrowed its own set sees that set. The scan
  // below lists processors in ascending order, lowest first.
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return processors;
  for (unsigned cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &set)) processors.push_back(cpu);
  }
  return processors;
}

void set_last_os_error(int code) { errno = code; }

FileErrors file_errors() { return FileErrors{ENOENT, EISDIR, ENOENT, EEXIST, ENOTDIR}; }

std::size_t read_stdin(char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t got = ::read(STDIN_FILENO, buffer, size);
    if (got >= 0) return static_cast<std::size_t>(got);
    // A signal may interrupt the read before any byte arrives, so it is retried. Other errors
    // return 0, just as the end of input does.
    if (errno != EINTR) return 0;
  }
}

}  // namespace skorrel::testing
