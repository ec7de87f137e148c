#include "platform/process.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/detail/child_process.h"

namespace skorrel::platform {

Command& Command::arg(std::string value) {
  args.push_back(std::move(value));
  return *this;
}

Command& Command::set_env(std::string name, std::string value) {
  env.emplace_back(std::move(name), std::move(value));
  return *this;
}

// Pipe -------------------------------------------------------------------------------------

Pipe::Pipe(Pipe&& other) noexcept : handle_(std::exchange(other.handle_, invalid)) {}

Pipe& Pipe::operator=(Pipe&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, invalid);
  }
  return *this;
}

Pipe::~Pipe() { close(); }

void Pipe::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t put = write(bytes);
    if (put == 0) throw OsError("write to pipe", "the pipe took no bytes");
    bytes.remove_prefix(put);
  }
}

// Child ------------------------------------------------------------------------------------

namespace {

bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// What no system can pass on: checked before anything is created for the child.
void check_command(const Command& command, const std::string& operation) {
  if (has_nul(command.program)) throw OsError(operation, "the program name holds a NUL byte");
  for (const std::string& arg : command.args) {
    if (has_nul(arg)) throw OsError(operation, "an argument holds a NUL byte");
  }
  for (const auto& [name, value] : command.env) {
    if (name.empty() || name.find('=') != std::string::npos || has_nul(name)) {
      throw OsError(operation, "invalid environment variable name \"" + name + "\"");
    }
    if (has_nul(value)) {
      throw OsError(operation, "the value of environment variable " + name + " holds a NUL byte");
    }
  }
}

std::optional<Pipe> take(std::optional<Pipe>& slot) {
  std::optional<Pipe> taken = std::move(slot);
  slot.reset();
  return taken;
}

// Writes `input` to `in` and closes it, so that the child sees the end of its input. A failed
// write (mostly a reader gone: the child ended or closed its input) ends the writing and is
// returned; it fails nothing else.
std::optional<OsError> feed(Pipe& in, std::string_view input) {
  std::optional<OsError> failure;
  try {
    in.write_all(input);
  } catch (const OsError& error) {
    failure = error;
  }
  in.close();
  return failure;
}

// Writes `input` to `in` while `out` and `err` are read to their ends into `output`: a child
// may write more than a pipe holds before it reads, and then neither side could go on if the
// input came first. The output gets a thread of its own (and drain_pipes's reader for the
// second stream); this one writes the input at once, as a caller that writes first would, so
// that an input that fits the pipe is there before a child that never reads it can end.
void feed_and_drain(Pipe& in, std::string_view input, Pipe& out, Pipe& err, const OutputLimits& limits,
                    ChildOutput& output) {
  if (input.empty() || !in.is_open() || (!out.is_open() && !err.is_open())) {
    // Nothing can block the write on the output side: no thread needed.
    output.input_error = feed(in, input);
    drain_pipes(out, err, output, limits);
    return;
  }
  std::exception_ptr drain_failure;
  std::thread drainer;
  try {
    drainer = std::thread([&] {
      try {
        drain_pipes(out, err, output, limits);
      } catch (...) {
        drain_failure = std::current_exception();
        // Nothing reads the child's output any more. Closed, it no longer holds up a child
        // that writes (the write fails, or ends the child), and so neither the input.
        out.close();
        err.close();
      }
    });
  } catch (const std::system_error& error) {
    throw OsError("start pipe reader", error.code().message());
  }
  output.input_error = feed(in, input);
  drainer.join();
  if (drain_failure) std::rethrow_exception(drain_failure);
}

}  // namespace

struct Child::Impl {
  explicit Impl(detail::StartedProcess started) noexcept
      : process(started.process), id(started.id), pipes(std::move(started.pipes)) {}
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
  ~Impl() { detail::release_process(process, end.has_value()); }

  detail::ProcessRef process;
  std::uint32_t id;
  std::array<std::optional<Pipe>, 3> pipes;  // stdin, stdout, stderr
  std::optional<detail::ProcessEnd> end;     // set once the end has been seen
};

Child Child::spawn(const Command& command) {
  const std::string operation = "spawn " + command.program;
  check_command(command, operation);
  return Child(std::make_unique<Impl>(detail::start_process(command, operation)));
}

Child::Child(std::unique_ptr<Impl> impl) noexcept : impl_(std::move(impl)) {}
Child::Child(Child&&) noexcept = default;
Child& Child::operator=(Child&&) noexcept = default;
Child::~Child() = default;

std::optional<Pipe> Child::take_stdin() { return impl_ ? take(impl_->pipes[0]) : std::nullopt; }
std::optional<Pipe> Child::take_stdout() { return impl_ ? take(impl_->pipes[1]) : std::nullopt; }
std::optional<Pipe> Child::take_stderr() { return impl_ ? take(impl_->pipes[2]) : std::nullopt; }

ExitCheck Child::try_wait() {
  ExitCheck check;
  if (!impl_) {
    check.state = ExitCheck::State::failed;
    check.error = describe_os_error(detail::no_process_error());
    return check;
  }
  if (!impl_->end) {
    try {
      impl_->end = detail::wait_process(impl_->process, false, "wait for process " + std::to_string(impl_->id));
    } catch (const OsError& error) {
      check.state = ExitCheck::State::failed;
      check.error = describe_os_error(error.code());
      return check;
    }
    if (!impl_->end) return check;
  }
  check.state = ExitCheck::State::exited;
  check.code = impl_->end->code;
  check.signal = impl_->end->signal;
  return check;
}

void Child::kill() {
  if (!impl_) throw OsError("kill process", detail::no_process_error());
  // Once the end has been seen, only the child's tree is left to end, when it has one:
  // kill_process knows what may still be signalled safely.
  detail::kill_process(impl_->process, impl_->end.has_value(), "kill process " + std::to_string(impl_->id));
}

std::int32_t Child::wait() {
  if (!impl_) throw OsError("wait for process", detail::no_process_error());
  if (!impl_->end) {
    impl_->end = detail::wait_process(impl_->process, true, "wait for process " + std::to_string(impl_->id));
  }
  return impl_->end->code;
}

ChildOutput Child::run_to_end(std::string_view input, const OutputLimits& limits) {
  if (!impl_) throw OsError("wait for process", detail::no_process_error());
  ChildOutput output;
  Pipe in = take(impl_->pipes[0]).value_or(Pipe());
  Pipe out = take(impl_->pipes[1]).value_or(Pipe());
  Pipe err = take(impl_->pipes[2]).value_or(Pipe());
  feed_and_drain(in, input, out, err, limits, output);
  wait();
  output.code = impl_->end->code;
  output.signal = impl_->end->signal;
  return output;
}

ChildOutput Child::wait_with_output(const OutputLimits& limits) { return run_to_end({}, limits); }

bool Child::has_stdin() const noexcept { return impl_ && impl_->pipes[0].has_value(); }

std::uint32_t Child::id() const noexcept { return impl_ ? impl_->id : 0; }

std::intptr_t detail::ChildAccess::tree(const Child& child) noexcept {
  return child.impl_ ? child.impl_->process.tree : ProcessRef::none;
}

// Draining ---------------------------------------------------------------------------------

namespace {

// One output stream as it is read: its bytes up to `limit`, past which only the count grows.
struct StreamSink {
  std::string& bytes;
  std::uint64_t& dropped;
  std::size_t limit;
};

void drain_one(Pipe& pipe, StreamSink sink) {
  char buffer[65536];
  while (pipe.is_open()) {
    const std::size_t got = pipe.read(buffer, sizeof buffer);
    if (got == 0) {
      pipe.close();
      continue;
    }
    const std::size_t room = sink.limit - std::min(sink.limit, sink.bytes.size());
    const std::size_t kept = std::min(room, got);
    sink.bytes.append(buffer, kept);
    sink.dropped += got - kept;
  }
}

}  // namespace

void drain_pipes(Pipe& out, Pipe& err, ChildOutput& output, const OutputLimits& limits) {
  const StreamSink out_sink{output.out, output.out_dropped, limits.out};
  const StreamSink err_sink{output.err, output.err_dropped, limits.err};
  // A child blocks once one pipe is full, so both are read at once. Anonymous pipes on
  // Windows cannot be waited on together; a reader thread for the second one works
  // everywhere.
  if (!out.is_open() || !err.is_open()) {
    drain_one(out, out_sink);
    drain_one(err, err_sink);
    return;
  }
  std::exception_ptr err_failure;
  std::thread reader;
  try {
    reader = std::thread([&] {
      try {
        drain_one(err, err_sink);
      } catch (...) {
        err_failure = std::current_exception();
      }
    });
  } catch (const std::system_error& error) {
    throw OsError("start pipe reader", error.code().message());
  }
  std::exception_ptr out_failure;
  try {
    drain_one(out, out_sink);
  } catch (...) {
    out_failure = std::current_exception();
  }
  reader.join();
  if (out_failure) std::rethrow_exception(out_failure);
  if (err_failure) std::rethrow_exception(err_failure);
}

}  // namespace skorrel::platform
