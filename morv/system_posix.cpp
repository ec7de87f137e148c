#include "morv/system.h"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace morv {

void prepare_stdio() {
  // A listener whose reader has gone must see a failed write, so that it can hand the
  // message it holds back to the inbox instead of dying with it.
  std::signal(SIGPIPE, SIG_IGN);
}

std::optional<std::filesystem::path> env_path(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::filesystem::path(value);
}

// "e": close-on-exec, so that no child started meanwhile keeps the file open.
std::FILE* open_for_reading(const std::filesystem::path& path) { return std::fopen(path.c_str(), "rbe"); }

namespace {

std::error_code rename_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (std::rename(from.c_str(), to.c_str()) == 0) return {};
  return std::error_code(errno, std::generic_category());
}

}  // namespace

// rename(2) is atomic: the loser finds the source gone.
std::error_code claim_rename(const std::filesystem::path& from, const std::filesystem::path& to) {
  return rename_file(from, to);
}

// rename(2) replaces the target in one step, whoever holds it open.
std::error_code replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  return rename_file(from, to);
}

bool file_present(const std::filesystem::path& path) {
  if (::access(path.c_str(), F_OK) == 0) return true;
  return errno != ENOENT && errno != ENOTDIR;
}

std::uint64_t current_process_id() { return static_cast<std::uint64_t>(::getpid()); }

ProcessEnd wait_for_process_end(std::uint64_t pid, std::chrono::milliseconds limit) {
#ifdef SYS_pidfd_open
  // A pidfd turns readable when the process has ended, the moment its parent can reap it.
  const long fd = ::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0);
  if (fd < 0) return errno == ESRCH ? ProcessEnd::ended : ProcessEnd::unknown;
  pollfd watch{static_cast<int>(fd), POLLIN, 0};
  int ready;
  do {
    ready = ::poll(&watch, 1, static_cast<int>(limit.count()));
  } while (ready < 0 && errno == EINTR);
  ::close(static_cast<int>(fd));
  if (ready < 0) return ProcessEnd::unknown;
  return ready > 0 ? ProcessEnd::ended : ProcessEnd::timed_out;
#else
  (void)pid;
  (void)limit;
  return ProcessEnd::unknown;
#endif
}

}  // namespace morv
