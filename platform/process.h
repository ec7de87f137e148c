#pragma once
// Child processes with inherited, null or piped standard streams.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/os_error.h"

namespace skorrel::platform {

namespace detail {
struct ChildAccess;
}  // namespace detail

enum class Stdio { inherit, null, pipe };

// What to run. The child gets this process's environment plus `env` (applied in order,
// a later pair replacing an earlier one of the same name) and this working directory.
struct Command {
  std::string program;
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> env;
  std::vector<std::string> remove_env;  // inherited variables the child does not get
  Stdio stdin_mode = Stdio::inherit;
  Stdio stdout_mode = Stdio::inherit;
  Stdio stderr_mode = Stdio::inherit;
  // Starts the child at the root of a process tree of its own, so that Child::kill ends it
  // together with every process it has started (which may hold its pipes open): on POSIX
  // the child leads a new process group, on Windows it runs in a job object of its own.
  // Releasing the child still ends nothing. On POSIX the tree no longer gets the terminal's
  // signals (Ctrl-C) with this process: whoever starts it must end it.
  bool own_process_tree = false;

  explicit Command(std::string program_path) : program(std::move(program_path)) {}
  Command& arg(std::string value);
  Command& set_env(std::string name, std::string value);
};

// Our end of a pipe to or from a child. Created close-on-exec (not inheritable), so that no
// other child keeps it open. Closed when released.
class Pipe {
 public:
  Pipe() noexcept = default;
  explicit Pipe(std::intptr_t handle) noexcept : handle_(handle) {}
  Pipe(Pipe&& other) noexcept;
  Pipe& operator=(Pipe&& other) noexcept;
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  ~Pipe();

  bool is_open() const noexcept { return handle_ != invalid; }
  // Reads up to `size` bytes; 0 means end of stream. Throws OsError.
  std::size_t read(char* buffer, std::size_t size);
  // Writes some of `bytes`; returns how many were taken. A reader that has gone away is
  // an OsError (never a signal). Throws OsError.
  std::size_t write(std::string_view bytes);
  // Writes all of `bytes`; a write that takes no byte is an error. Throws OsError.
  void write_all(std::string_view bytes);
  void close() noexcept;

  std::intptr_t native_handle() const noexcept { return handle_; }

 private:
  static constexpr std::intptr_t invalid = -1;
  std::intptr_t handle_ = invalid;
};

// Result of a non-blocking exit check.
struct ExitCheck {
  enum class State { running, exited, failed };
  State state = State::running;
  std::int32_t code = -1;  // when exited: the exit code, -1 when there is none (signal)
  std::string error;       // when failed: the system's description
};

// Both output streams of a finished child and its exit code.
struct ChildOutput {
  std::string out;
  std::string err;
  std::int32_t code = -1;  // signed 32-bit exit code, -1 when the platform reports none
};

// A started child. Released: only our handles are closed; the process is never killed.
class Child {
 public:
  // Throws OsError when the child cannot be started.
  static Child spawn(const Command& command);

  Child(Child&&) noexcept;
  Child& operator=(Child&&) noexcept;
  ~Child();

  // Our ends of the pipes, taken out of the child (empty when not a pipe or taken).
  std::optional<Pipe> take_stdin();
  std::optional<Pipe> take_stdout();
  std::optional<Pipe> take_stderr();

  ExitCheck try_wait();
  // Forces the end (SIGKILL; TerminateProcess with status 1). A child that has already
  // ended is not an error. With Command::own_process_tree it ends the child's whole tree
  // (signals its process group; terminates its job), also after the child itself has been
  // seen to end, so that nothing it left running survives. Throws OsError.
  void kill();
  // Waits for the end; returns the exit code, -1 when there is none. Throws OsError.
  std::int32_t wait();
  // Closes stdin, drains stdout and stderr together (pipes not taken), then waits.
  // Throws OsError.
  ChildOutput wait_with_output();

  std::uint32_t id() const noexcept;

 private:
  friend struct detail::ChildAccess;
  struct Impl;
  explicit Child(std::unique_ptr<Impl> impl) noexcept;
  std::unique_ptr<Impl> impl_;
};

// Reads `out` and `err` to their ends together, so neither can block the child. Either may
// be closed already. Throws OsError.
void drain_pipes(Pipe& out, Pipe& err, std::string& out_bytes, std::string& err_bytes);

}  // namespace skorrel::platform
