#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <optional>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/detail/child_process.h"
#include "platform/detail/cpu_mask_posix.h"
#include "platform/detail/eintr_posix.h"
#include "platform/detail/owned_children_posix.h"
#include "platform/detail/sigpipe_posix.h"
#include "platform/process.h"

extern char** environ;

namespace skorrel::platform {
namespace {

using detail::retry_on_eintr;

// Owns one descriptor until it is handed on.
class Fd {
 public:
  Fd() noexcept = default;
  explicit Fd(int fd) noexcept : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~Fd() {
    if (fd_ != -1) ::close(fd_);
  }
  int get() const noexcept { return fd_; }
  int release() noexcept { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

// A pipe end that landed on 0, 1 or 2 (this process runs with a standard stream closed)
// would be overwritten by the child's own dup2 of another stream; move it out of the way.
Fd above_stdio(int fd, const std::string& operation) {
  Fd owned(fd);
  if (fd > STDERR_FILENO) return owned;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  if (moved == -1) throw OsError(operation, errno);
  return Fd(moved);
}

struct PipeEnds {
  Fd ours;
  Fd theirs;
};

// Both ends are close-on-exec from their creation, so a child started by another thread in
// the meantime inherits neither; the child's end reaches the child only through dup2.
PipeEnds make_pipe(bool child_reads, const std::string& operation) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) == -1) throw OsError(operation, errno);
  Fd read_end = above_stdio(fds[0], operation);
  Fd write_end = above_stdio(fds[1], operation);
  if (child_reads) return PipeEnds{std::move(write_end), std::move(read_end)};
  return PipeEnds{std::move(read_end), std::move(write_end)};
}

class FileActions {
 public:
  FileActions() { posix_spawn_file_actions_init(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
  posix_spawn_file_actions_t* get() noexcept { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

class SpawnAttributes {
 public:
  SpawnAttributes() { posix_spawnattr_init(&attr_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  ~SpawnAttributes() { posix_spawnattr_destroy(&attr_); }
  posix_spawnattr_t* get() noexcept { return &attr_; }

 private:
  posix_spawnattr_t attr_;
};

// Holds the calling thread on its lowest allowed processor while it starts a child. posix_spawn
// has no attribute for an affinity, but a child starts with that of the thread that starts it
// and passes it on. Other threads are not touched. The thread's own mask comes back when the
// guard goes, whether the spawn worked or not.
class OneProcessorForSpawn {
 public:
  explicit OneProcessorForSpawn(const std::string& operation) {
    std::optional<detail::CpuMask> own = detail::CpuMask::of_calling_thread();
    if (!own) throw OsError(operation + ": read this thread's processor affinity", errno);
    // A thread runs somewhere, so its mask is never empty.
    if (!detail::CpuMask::only(own->lowest().value_or(0)).apply_to_calling_thread()) {
      throw OsError(operation + ": limit this thread to one processor", errno);
    }
    own_ = std::move(own);
  }
  OneProcessorForSpawn(const OneProcessorForSpawn&) = delete;
  OneProcessorForSpawn& operator=(const OneProcessorForSpawn&) = delete;
  ~OneProcessorForSpawn() {
    // Nothing to report to: the system refuses the earlier mask only when none of its
    // processors is left to this process (its cpuset shrank meanwhile), and the thread then
    // stays on the one processor, which it may still use.
    own_->apply_to_calling_thread();
  }

 private:
  std::optional<detail::CpuMask> own_;
};

void check(int error, const std::string& operation) {
  if (error != 0) throw OsError(operation, error);
}

// This process's environment with the removals and overrides applied in order.
std::vector<std::string> child_environment(const Command& command) {
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    entries.emplace_back(*entry);
  }
  for (const std::string& name : command.remove_env) {
    std::erase_if(entries, [&](const std::string& entry) { return entry.starts_with(name + "="); });
  }
  for (const auto& [name, value] : command.env) {
    const std::string prefix = name + "=";
    std::erase_if(entries, [&](const std::string& entry) { return entry.starts_with(prefix); });
    entries.push_back(prefix + value);
  }
  return entries;
}

std::vector<char*> c_strings(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

detail::ProcessEnd process_end(int status) {
  if (WIFEXITED(status)) return {static_cast<std::int32_t>(WEXITSTATUS(status)), std::nullopt};
  if (WIFSIGNALED(status)) return {-1, WTERMSIG(status)};
  return {};
}

}  // namespace

// Pipe -------------------------------------------------------------------------------------

std::size_t Pipe::read(char* buffer, std::size_t size) {
  if (!is_open()) throw OsError("read from pipe", EBADF);
  const int fd = static_cast<int>(handle_);
  const ssize_t got = retry_on_eintr([&] { return ::read(fd, buffer, size); });
  if (got == -1) throw OsError("read from pipe", errno);
  return static_cast<std::size_t>(got);
}

std::size_t Pipe::write(std::string_view bytes) {
  if (!is_open()) throw OsError("write to pipe", EBADF);
  if (bytes.empty()) return 0;
  detail::ignore_sigpipe();
  const int fd = static_cast<int>(handle_);
  const ssize_t put = retry_on_eintr([&] { return ::write(fd, bytes.data(), bytes.size()); });
  if (put == -1) throw OsError("write to pipe", errno);
  return static_cast<std::size_t>(put);
}

void Pipe::close() noexcept {
  if (!is_open()) return;
  ::close(static_cast<int>(handle_));
  handle_ = invalid;
}

// Child process ----------------------------------------------------------------------------

std::string signal_name(int signal) {
  // glibc's abbreviation ("SEGV") has no prefix; the real-time signals have none at all.
  if (const char* abbreviation = ::sigabbrev_np(signal)) return std::string("SIG") + abbreviation;
  return "signal " + std::to_string(signal);
}

namespace detail {

StartedProcess start_process(const Command& command, const std::string& operation) {
  ignore_sigpipe();

  std::vector<std::string> argv_texts;
  argv_texts.reserve(command.args.size() + 1);
  argv_texts.push_back(command.program);
  argv_texts.insert(argv_texts.end(), command.args.begin(), command.args.end());
  std::vector<std::string> env_texts = child_environment(command);
  std::vector<char*> argv = c_strings(argv_texts);
  std::vector<char*> envp = c_strings(env_texts);

  FileActions actions;
  const std::array<Stdio, 3> modes{command.stdin_mode, command.stdout_mode, command.stderr_mode};
  std::array<Fd, 3> ours;
  std::array<Fd, 3> theirs;
  for (int stream = 0; stream < 3; ++stream) {
    const std::size_t i = static_cast<std::size_t>(stream);
    if (modes[i] == Stdio::null) {
      const int flags = stream == STDIN_FILENO ? O_RDONLY : O_WRONLY;
      check(posix_spawn_file_actions_addopen(actions.get(), stream, "/dev/null", flags, 0), operation);
    } else if (modes[i] == Stdio::pipe) {
      PipeEnds ends = make_pipe(stream == STDIN_FILENO, operation);
      check(posix_spawn_file_actions_adddup2(actions.get(), ends.theirs.get(), stream), operation);
      ours[i] = std::move(ends.ours);
      theirs[i] = std::move(ends.theirs);
    }
  }

  // The child starts with the signal state of a fresh process: our ignored SIGPIPE and any
  // signals blocked on the spawning thread are not its business.
  SpawnAttributes attributes;
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  if (command.default_interrupt_signals) {
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&defaults, signal_number);
  }
  sigset_t no_mask;
  sigemptyset(&no_mask);
  check(posix_spawnattr_setsigdefault(attributes.get(), &defaults), operation);
  check(posix_spawnattr_setsigmask(attributes.get(), &no_mask), operation);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (command.own_process_tree) {
    // A group of its own, led by the child (group id = its process id), set before it runs:
    // whatever it starts is born into the group unless it leaves it on purpose.
    check(posix_spawnattr_setpgroup(attributes.get(), 0), operation);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  check(posix_spawnattr_setflags(attributes.get(), flags), operation);

  pid_t pid = -1;
  std::optional<OneProcessorForSpawn> one_processor;
  if (command.one_processor) one_processor.emplace(operation);
  // Owned from its first moment: a sweep of the reaper waits until the child is on the list,
  // so that one that ends at once is never taken for nobody's (detail/owned_children_posix.h).
  detail::OwnedChildren& owned = detail::OwnedChildren::get();
  std::shared_lock<std::shared_mutex> spawning = owned.spawning();
  const int spawn_error =
      posix_spawnp(&pid, command.program.c_str(), actions.get(), attributes.get(), argv.data(), envp.data());
  one_processor.reset();
  // glibc reports a failed exec (a missing program, say) here, as the error number.
  check(spawn_error, operation);
  try {
    owned.add(pid);
  } catch (...) {
    // Out of memory: a child that no Child will own is not left running.
    ::kill(pid, SIGKILL);
    int status = 0;
    retry_on_eintr([&] { return ::waitpid(pid, &status, 0); });
    throw;
  }
  spawning.unlock();

  StartedProcess started;
  started.process.handle = static_cast<std::intptr_t>(pid);
  if (command.own_process_tree) started.process.tree = static_cast<std::intptr_t>(pid);
  started.id = static_cast<std::uint32_t>(pid);
  for (std::size_t i = 0; i < 3; ++i) {
    if (modes[i] == Stdio::pipe) started.pipes[i].emplace(static_cast<std::intptr_t>(ours[i].release()));
  }
  // `theirs` closes the child's ends here: from now on only the child holds them.
  return started;
}

// Why a group may be signalled after its leader has ended: the group id is the leader's
// process id, and the system hands that id to no other process while the leader exists, as a
// zombie too, nor (POSIX requires it, Linux does it) while any member of the group lives,
// even once the leader has been reaped. Only an empty group whose leader has been reaped has
// a free id, which a new process may take and make a group of its own with. So the leader
// of a tree is never reaped while it may still be signalled: wait_process sees its end
// without reaping it (WNOWAIT) and only release_process, when its Child lets go of it, reaps
// the zombie. Until then the group id names our child's group, whether the group still has
// live members (killpg ends them) or not (killpg finds only the zombie: no harm).

void release_process(const ProcessRef& process, bool end_seen) noexcept {
  const pid_t pid = static_cast<pid_t>(process.handle);
  // The zombie kept for the group id (see above) goes with the Child; it has ended, so this
  // does not block. A child whose end was not seen is no resource of ours: un-reaped, it
  // stays a zombie once it ends, until the reaper (platform/child_reaper.h) collects it.
  if (process.tree != ProcessRef::none && end_seen) {
    int status = 0;
    retry_on_eintr([&] { return ::waitpid(pid, &status, WNOHANG); });
  }
  // Taken off the list only once reaped, here or by wait_process, which took off a child
  // without a tree as it reaped it: until then its id is ours and the reaper's to leave
  // alone. One whose end was not seen is nobody's from now on.
  if (process.tree != ProcessRef::none || !end_seen) OwnedChildren::get().remove(pid);
}

std::optional<ProcessEnd> wait_process(const ProcessRef& process, bool block, const std::string& operation) {
  const pid_t pid = static_cast<pid_t>(process.handle);
  if (process.tree != ProcessRef::none) {
    siginfo_t info{};
    const int options = WEXITED | WNOWAIT | (block ? 0 : WNOHANG);
    if (retry_on_eintr([&] { return ::waitid(P_PID, static_cast<id_t>(pid), &info, options); }) == -1) {
      throw OsError(operation, errno);
    }
    // With WNOHANG and the child still running, nothing was filled in.
    if (info.si_pid == 0) return std::nullopt;
    if (info.si_code == CLD_EXITED) return ProcessEnd{static_cast<std::int32_t>(info.si_status), std::nullopt};
    if (info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED) return ProcessEnd{-1, info.si_status};
    return ProcessEnd{};
  }
  int status = 0;
  const pid_t done = retry_on_eintr([&] { return ::waitpid(pid, &status, block ? 0 : WNOHANG); });
  if (done == -1) throw OsError(operation, errno);
  if (done == 0) return std::nullopt;
  // Reaped: the id may go to another process now, and is no longer this Child's.
  OwnedChildren::get().remove(pid);
  return process_end(status);
}

void kill_process(const ProcessRef& process, bool end_seen, const std::string& operation) {
  if (process.tree != ProcessRef::none) {
    // Safe whether or not the leader's end has been seen: it has not been reaped (see above).
    if (::killpg(static_cast<pid_t>(process.tree), SIGKILL) == -1 && errno != ESRCH) throw OsError(operation, errno);
  }
  // Once the end has been seen (a child without a tree: reaped), the id may already belong
  // to another process. Before, the child is signalled by its id too, in case it has left
  // its group.
  if (end_seen) return;
  if (::kill(static_cast<pid_t>(process.handle), SIGKILL) == -1 && errno != ESRCH) throw OsError(operation, errno);
}

int no_process_error() noexcept { return ECHILD; }

}  // namespace detail
}  // namespace skorrel::platform
