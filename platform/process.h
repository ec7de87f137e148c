#pragma once
// Child processes with inherited, null or piped standard streams.

#include <cstddef>
#include <cstdint>
#include <limits>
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
  // POSIX: the child starts with SIGINT, SIGTERM and SIGHUP at their default action even when
  // this process ignores them (under nohup, or as a background job of a shell), so that such
  // a signal sent to it ends it. Without it a child inherits what this process ignores, as
  // nohup means it to. No effect on Windows.
  bool default_interrupt_signals = false;
  // Starts the child able to run on one processor only: the lowest-numbered one that this
  // process may run on (lowest_allowed_processor in platform/system_info.h), in place before
  // the child runs any code of its own and passed on to every process it starts. For a
  // program and its threads made to contend for one processor. On Linux the child inherits
  // the spawning thread's affinity, which is held on that processor for the spawn and then
  // restored; on Windows the child starts suspended and is limited before it runs.
  bool one_processor = false;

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
  std::int32_t code = -1;     // when exited: the exit code, -1 when there is none (signal)
  std::optional<int> signal;  // when exited by a signal (POSIX only): its number
  std::string error;          // when failed: the system's description
};

// How much of each output stream Child::run_to_end keeps. A stream past its limit is still
// read to its end, so that the child never blocks on a full pipe, but the rest is dropped and
// only counted: a child that writes gigabytes costs no memory here.
struct OutputLimits {
  static constexpr std::size_t none = std::numeric_limits<std::size_t>::max();
  std::size_t out = none;
  std::size_t err = none;
};

// Both output streams of a finished child, its exit status and what became of its input.
struct ChildOutput {
  std::string out;
  std::string err;
  // The bytes read past OutputLimits and dropped: a stream was its text's size and these long.
  std::uint64_t out_dropped = 0;
  std::uint64_t err_dropped = 0;
  std::int32_t code = -1;     // signed 32-bit exit code, -1 when the platform reports none
  std::optional<int> signal;  // the signal that ended the child (POSIX only); code is -1 then
  // Child::run_to_end: the error of the write that ended the writing of the input early, when
  // one did. Mostly the child's own choice: it ended, or closed its standard input, before
  // reading all of it.
  std::optional<OsError> input_error;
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
  // Waits for the end; returns the exit code, -1 when there is none (try_wait then names the
  // signal). Throws OsError.
  std::int32_t wait();
  // Runs the child to its end: writes `input` to its standard input and closes it while
  // reading its standard output and standard error to their ends (the pipes not taken), so
  // that no stream blocks the child whatever it writes before it reads; then waits. A write
  // that fails ends the writing but not the run: the child chose to stop reading (it ended
  // or closed its standard input), and ChildOutput::input_error tells. So it does when
  // `input` is not empty and the standard input is not a pipe held here (has_stdin). Each
  // output stream is kept up to its limit in `limits`, the rest counted.
  // Throws OsError when a read or the wait fails.
  ChildOutput run_to_end(std::string_view input, const OutputLimits& limits = {});
  // run_to_end without input: closes stdin, drains stdout and stderr, then waits.
  ChildOutput wait_with_output(const OutputLimits& limits = {});
  // Whether the child's standard input is a pipe held here: asked for, and not taken.
  bool has_stdin() const noexcept;

  std::uint32_t id() const noexcept;

 private:
  friend struct detail::ChildAccess;
  struct Impl;
  explicit Child(std::unique_ptr<Impl> impl) noexcept;
  std::unique_ptr<Impl> impl_;
};

// Reads `out` and `err` to their ends together, so neither can block the child, appending to
// output.out and output.err up to their limits in `limits` and counting the rest in
// out_dropped and err_dropped. Either pipe may be closed already. Throws OsError.
void drain_pipes(Pipe& out, Pipe& err, ChildOutput& output, const OutputLimits& limits = {});

// "SIGSEGV", or "signal N" for a number without a name (and on Windows, which has no signals).
std::string signal_name(int signal);

}  // namespace skorrel::platform
