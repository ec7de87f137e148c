#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <shared_mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/child_reaper.h"
#include "platform/detail/eintr_posix.h"
#include "platform/detail/owned_children_posix.h"
#include "platform/os_error.h"

// Why a sweep never takes what is not its own. Our children are only ever waited for by id:
// a Child waits for its own, a sweep for the unowned ones, and nothing here waits for any
// child (waitpid(-1)), which would take a Child's status.
//
// - A child on the list of owned children (detail/owned_children_posix.h) is left alone. A
//   child that is being started is not on it yet, so a sweep tells owned from unowned ones
//   only while no spawn is under way (no_spawns()), and looks again then at each child that
//   its earlier, unguarded reading of /proc found: an id read then may have been reaped by
//   its Child, or by another sweep, since and given to another process, one of ours or
//   anybody's.
// - A child of ours that is not on the list while no spawn is under way belongs to no Child,
//   and no Child waits for it any more: a Child's own id leaves the list only once that
//   Child has reaped it or let it go. So from then on only sweeps collect it, and they do
//   one at a time (sweep_lock(), held from that second look to the end of the pass): its id
//   cannot be handed to another process before the sweep that looked has reaped it, and
//   signalling and waiting for it by that id is safe.
// - An id that a Child has reaped but not yet taken off the list looks owned: the process
//   that gets the id meanwhile (an orphan handed to us, say) is left for a later sweep. A
//   sweep may miss a child, never take a wrong one.

namespace skorrel::platform {
namespace {

using detail::retry_on_eintr;

// How long a sweep waits for the processes it has killed, and their orphans after them. A
// forced end takes milliseconds; the bound keeps a process stuck in the kernel from holding
// up the run.
constexpr std::chrono::seconds END_WAIT{2};
constexpr std::chrono::milliseconds END_POLL{1};

std::mutex& sweep_lock() {
  static std::mutex* const lock = new std::mutex();
  return *lock;
}

// The whole of a file of /proc; nothing when it cannot be read (the process has gone).
std::optional<std::string> read_proc_file(const std::string& path) {
  const int fd = retry_on_eintr([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); });
  if (fd == -1) return std::nullopt;
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = retry_on_eintr([&] { return ::read(fd, buffer, sizeof buffer); });
    if (got <= 0) {
      ::close(fd);
      if (got == -1) return std::nullopt;
      return text;
    }
    text.append(buffer, static_cast<std::size_t>(got));
  }
}

// Field 4 of /proc/<pid>/stat, the parent's id. The command name before it, in parentheses,
// may hold spaces and parentheses of its own: the fields are counted from the last ')'.
std::optional<pid_t> parent_of(pid_t pid) {
  const std::optional<std::string> stat = read_proc_file("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return std::nullopt;
  // ") S 1234 ...": the state, then the parent.
  const std::size_t name_end = stat->rfind(')');
  if (name_end == std::string::npos || stat->size() < name_end + 5) return std::nullopt;
  const char* digits = stat->c_str() + name_end + 4;
  char* end = nullptr;
  const long parent = std::strtol(digits, &end, 10);
  if (end == digits) return std::nullopt;
  return static_cast<pid_t>(parent);
}

// The processes whose parent was `self` when /proc was read: every process of the system is
// looked at, and one that lives throughout the reading is found.
std::vector<pid_t> children_in_proc(pid_t self) {
  std::vector<pid_t> children;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return children;
  while (const dirent* entry = ::readdir(proc)) {
    const std::string_view name(entry->d_name);
    if (name.empty() || name.find_first_not_of("0123456789") != std::string_view::npos) continue;
    const auto pid = static_cast<pid_t>(std::strtol(entry->d_name, nullptr, 10));
    if (pid != self && parent_of(pid) == self) children.push_back(pid);
  }
  ::closedir(proc);
  return children;
}

// The children on the lists that the kernel keeps of each of our threads' children
// (/proc/self/task/<tid>/children; a child is on the list of the thread that started it or
// took it in), without a look at the rest of the system. Nothing where it keeps no such lists.
// A child that moves from one list to another while they are read (its thread ended), or
// whose neighbour on its list is reaped meanwhile, may be missed.
std::optional<std::vector<pid_t>> children_on_thread_lists(pid_t self) {
  static const bool kept = ::access(("/proc/self/task/" + std::to_string(self) + "/children").c_str(), R_OK) == 0;
  if (!kept) return std::nullopt;
  DIR* tasks = ::opendir("/proc/self/task");
  if (tasks == nullptr) return std::nullopt;
  std::vector<pid_t> children;
  while (const dirent* entry = ::readdir(tasks)) {
    const std::string_view name(entry->d_name);
    if (name.empty() || name.find_first_not_of("0123456789") != std::string_view::npos) continue;
    const std::optional<std::string> listed =
        read_proc_file("/proc/self/task/" + std::string(name) + "/children");
    if (!listed) continue;  // the thread has ended: its children are on another's list
    const char* at = listed->c_str();
    for (char* end = nullptr;; at = end) {
      const long pid = std::strtol(at, &end, 10);
      if (end == at) break;
      children.push_back(static_cast<pid_t>(pid));
    }
  }
  ::closedir(tasks);
  return children;
}

// How a sweep finds our children: on the threads' lists, or by a look at every process.
enum class Listing { quick, thorough };

// Those of our children, as `listing` finds them, that no Child owns now.
std::vector<pid_t> children_not_owned(pid_t self, Listing listing) {
  std::optional<std::vector<pid_t>> children;
  if (listing == Listing::quick) children = children_on_thread_lists(self);
  if (!children) children = children_in_proc(self);
  const detail::OwnedChildren& owned = detail::OwnedChildren::get();
  std::erase_if(*children, [&](pid_t pid) { return owned.owns(pid); });
  return std::move(*children);
}

// Those of `found` that are our children and no Child's (see the top of this file): looked
// at again while no spawn is under way.
std::vector<pid_t> unowned_among(std::vector<pid_t> found, pid_t self) {
  detail::OwnedChildren& owned = detail::OwnedChildren::get();
  const std::unique_lock<std::shared_mutex> no_spawns = owned.no_spawns();
  std::erase_if(found, [&](pid_t pid) { return owned.owns(pid) || parent_of(pid) != self; });
  return found;
}

// Whether a variable of the process's environment names `directory` or a path below it. A
// process of our own user lets us read its environment as it was when it started its
// program.
bool environment_names(pid_t pid, const std::string& directory) {
  const std::optional<std::string> environment = read_proc_file("/proc/" + std::to_string(pid) + "/environ");
  if (!environment) return false;
  const std::string_view entries(*environment);
  for (std::size_t at = 0; at < entries.size();) {
    const std::size_t end = std::min(entries.find('\0', at), entries.size());
    const std::string_view entry = entries.substr(at, end - at);
    at = end + 1;
    const std::size_t equals = entry.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view value = entry.substr(equals + 1);
    if (value.starts_with(directory) && (value.size() == directory.size() || value[directory.size()] == '/')) {
      return true;
    }
  }
  return false;
}

// True once the process has been reaped (or is no child of ours at all).
bool reaped(pid_t pid) {
  int status = 0;
  const pid_t done = retry_on_eintr([&] { return ::waitpid(pid, &status, WNOHANG); });
  return done == pid || (done == -1 && errno == ECHILD);
}

// Waits for every process of `killed` to end, reaping it, until `deadline`. False when some
// still run then.
bool reap_when_ended(std::vector<pid_t>& killed, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    std::erase_if(killed, reaped);
    if (killed.empty()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(END_POLL);
  }
}

// `directory`: only the children whose environment names it are ended; nothing: all.
void sweep(const std::optional<std::string>& directory, Listing listing) noexcept {
  // A process that has never had a child (one that only prints its help, say) has nothing
  // to look for, and is spared the look at every process of the system.
  if (!detail::OwnedChildren::get().any_added()) return;
  try {
    const pid_t self = ::getpid();
    const auto deadline = std::chrono::steady_clock::now() + END_WAIT;
    // Each pass ends what the one before handed over: a killed child's own children, which
    // are ours once it has ended. Sweeps look for children side by side; they take and end
    // them one at a time.
    do {
      std::vector<pid_t> found = children_not_owned(self, listing);
      if (found.empty()) return;
      const std::lock_guard lock(sweep_lock());
      std::vector<pid_t> killed;
      for (const pid_t pid : unowned_among(std::move(found), self)) {
        if (reaped(pid)) continue;
        if (directory && !environment_names(pid, *directory)) continue;
        ::kill(pid, SIGKILL);
        killed.push_back(pid);
      }
      if (killed.empty() || !reap_when_ended(killed, deadline)) return;
    } while (std::chrono::steady_clock::now() < deadline);
  } catch (const std::exception&) {
    // Out of memory: what this sweep leaves, a later one takes.
  }
}

}  // namespace

void become_child_reaper() {
  if (::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == -1) {
    throw OsError("become the reaper of this process's orphaned descendants", errno);
  }
  // A child this process already has was started before it began its own program (by the
  // shell that exec'd it, say), and is none of its business: listed as owned for good. No
  // sweep reaps it, so its id stays its own.
  // Called before any thread starts a child, so that the threads' lists hold them all.
  for (const pid_t pid : children_not_owned(::getpid(), Listing::quick)) detail::OwnedChildren::get().add(pid);
}

void end_unowned_children_naming(const std::filesystem::path& directory) noexcept {
  std::string named;
  try {
    named = directory.lexically_normal().string();
  } catch (const std::exception&) {
    return;
  }
  // "/tmp/home/" names what "/tmp/home" does; no directory at all names nothing.
  while (named.size() > 1 && named.back() == '/') named.pop_back();
  if (named.empty()) return;
  sweep(named, Listing::quick);
}

void end_unowned_children() noexcept { sweep(std::nullopt, Listing::thorough); }

}  // namespace skorrel::platform
