#pragma once
// A child run under watch, for the tests of how a program ends (by a signal sent to it, say)
// and of what used to hang: its output is read as it comes, every wait is bounded, and the
// child is killed when the test is done with it, so that a failing test fails instead of
// hanging.

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/process.h"
#include "unittests/support/run_exe.h"

extern char** environ;

namespace skorrel::testing {

// `program` with `args` and this process's environment plus `env`, less the inherited
// variables named in `dropped` (a name ending in '*' stands for every name it starts).
inline platform::Command program_command(const std::string& program, const std::vector<std::string>& args,
                                         const Env& env, std::initializer_list<std::string_view> dropped = {}) {
  platform::Command command(program);
  command.args = args;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('='));
    for (const std::string_view drop : dropped) {
      const bool matches = drop.ends_with('*') ? name.starts_with(drop.substr(0, drop.size() - 1)) : name == drop;
      if (matches) {
        command.remove_env.emplace_back(name);
        break;
      }
    }
  }
  for (const auto& [name, value] : env) command.set_env(name, value);
  return command;
}

class WatchedRun {
 public:
  static constexpr auto POLL = std::chrono::milliseconds(5);
  // How long the output may go on once the child has ended: only a process it left behind
  // holding its output keeps it open.
  static constexpr auto OUTPUT_END_WAIT = std::chrono::seconds(10);

  // Starts `command` with standard input the null device and both output streams read as
  // they come. SIGINT, SIGTERM and SIGHUP start at their default action whatever this
  // process ignores (a shell's background job ignores SIGINT), so that a test can end the
  // child by one. Throws OsError.
  explicit WatchedRun(platform::Command command) : child_(start(std::move(command))) {
    readers_[0] = read(*child_.take_stdout(), state_, 0);
    readers_[1] = read(*child_.take_stderr(), state_, 1);
  }
  WatchedRun(const WatchedRun&) = delete;
  WatchedRun& operator=(const WatchedRun&) = delete;
  ~WatchedRun() {
    if (!end_) kill();
    // A process the child left holding its output may keep a reader for good; it is left
    // to end with that process (it shares the output with nobody but this object's state).
    const bool output_ended = state_->wait_for_end(OUTPUT_END_WAIT);
    for (std::thread& reader : readers_) {
      if (output_ended) {
        reader.join();
      } else {
        reader.detach();
      }
    }
  }

  std::uint32_t id() const noexcept { return child_.id(); }

  // Sends `signal_number` to the child, unless its end has been seen: its id may name
  // another process by then.
  void signal(int signal_number) const {
    if (!end_) ::kill(static_cast<pid_t>(child_.id()), signal_number);
  }

  // What it has written so far; all of it once its end has been seen.
  std::string out() const { return state_->text(0); }
  std::string err() const { return state_->text(1); }

  // Whether the child has ended, checked now. Once it has, its output is read to its end.
  bool ended() {
    if (end_) return true;
    const platform::ExitCheck check = child_.try_wait();
    if (check.state == platform::ExitCheck::State::running) return false;
    end_ = check;
    state_->wait_for_end(OUTPUT_END_WAIT);
    return true;
  }

  // Polls `reached` until it holds: false when the child ends without it or `limit` passes.
  bool wait_for(const std::function<bool()>& reached, std::chrono::milliseconds limit) {
    for (const auto deadline = std::chrono::steady_clock::now() + limit;;) {
      if (reached()) return true;
      if (ended()) return reached();
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(POLL);
    }
  }

  // How the child ended (its code, or the signal that ended it), or nothing when it still
  // runs after `limit`.
  std::optional<platform::ExitCheck> wait(std::chrono::milliseconds limit) {
    wait_for([] { return false; }, limit);
    return end_;
  }

  // Ends the child at once (SIGKILL) and waits for it.
  void kill() {
    if (end_) return;
    try {
      child_.kill();
      child_.wait();
    } catch (const platform::OsError&) {
      // Reaped already, or gone: ended either way.
    }
    ended();
  }

 private:
  // The output read so far, shared with the readers, which may outlive this object (see the
  // destructor).
  struct State {
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::string texts[2];
    int open = 2;

    std::string text(int stream) const {
      const std::lock_guard lock(mutex);
      return texts[stream];
    }
    bool wait_for_end(std::chrono::steady_clock::duration limit) {
      std::unique_lock lock(mutex);
      return changed.wait_for(lock, limit, [this] { return open == 0; });
    }
  };

  static platform::Child start(platform::Command command) {
    command.stdin_mode = platform::Stdio::null;
    command.stdout_mode = platform::Stdio::pipe;
    command.stderr_mode = platform::Stdio::pipe;
    command.default_interrupt_signals = true;
    return platform::Child::spawn(command);
  }

  static std::thread read(platform::Pipe pipe, std::shared_ptr<State> state, int stream) {
    return std::thread([pipe = std::move(pipe), state = std::move(state), stream]() mutable {
      char buffer[8192];
      try {
        for (std::size_t got; (got = pipe.read(buffer, sizeof buffer)) != 0;) {
          const std::lock_guard lock(state->mutex);
          state->texts[stream].append(buffer, got);
        }
      } catch (const platform::OsError&) {
        // A stream that cannot be read has ended as far as the test can tell.
      }
      {
        const std::lock_guard lock(state->mutex);
        --state->open;
      }
      state->changed.notify_all();
    });
  }

  std::shared_ptr<State> state_ = std::make_shared<State>();
  platform::Child child_;
  std::thread readers_[2];
  std::optional<platform::ExitCheck> end_;
};

}  // namespace skorrel::testing
