/*
 * Runs the program at MORV_TEST_EXE against a test's own KESH_HOME, either to its end or as a
 * listener that stays alive while the test goes on. Two threads drain a listener's output into
 * strings guarded by one mutex, so a test can poll them during the run. The exit code is kept once
 * seen, and the readers are joined after that or in the destructor.
 */
#include "unittests/support/morv_home.h"

#include <exception>
#include <nlohmann/json.hpp>

#include "morv/file_util.h"
#include "morv/store.h"

namespace skorrel::testing {

namespace {

namespace fs = std::filesystem;
using skorrel::platform::Child;
using skorrel::platform::Command;
using skorrel::platform::ExitCheck;
using skorrel::platform::Pipe;
using skorrel::platform::Stdio;
using ::morv::AgentStore;
using ::morv::read_file;

// The thread keeps references to the mutex and the string, so both must outlive it. The lock is
// taken after each read returns, so a blocked read never holds up out() or err().
std::thread gather(Pipe pipe, std::mutex& mutex, std::string& into) {
  return std::thread([pipe = std::move(pipe), &mutex, &into]() mutable {
    char buffer[8192];
    try {
      for (std::size_t got; (got = pipe.read(buffer, sizeof buffer)) != 0;) {
        const std::lock_guard<std::mutex> lock(mutex);
        into.append(buffer, got);
      }
    } catch (const std::exception&) {
      // The end of the gathering is all a test needs to know.
    }
  });
}

}  // namespace

// Retries until the removal succeeds or the default patience runs out; the result is the last
// attempt's error, clear on success.
std::error_code remove_while_listened(const fs::path& tree) {
  std::error_code error;
  eventually([&] {
    error.clear();
    fs::remove_all(tree, error);
    return !error;
  });
  return error;
}

fs::path MorvHome::agent_dir(const std::string& agent) const {
  return AgentStore::root(kesh()) / agent;
}

Command MorvHome::command(const std::vector<std::string>& args, const EnvPairs& extra) const {
  Command command(MORV_TEST_EXE);
  for (const std::string& arg : args) command.arg(arg);
  command.set_env("KESH_HOME", kesh().string());
  command.set_env("MORV_FAULT", "");
  command.set_env("MORV_SESSION_ID", "");
  // Applied last, after the defaults above.
  for (const auto& [name, value] : extra) command.set_env(name, value);
  return command;
}

RunResult MorvHome::run(const std::vector<std::string>& args, const std::string& input,
                        const EnvPairs& extra) const {
  const Command command = this->command(args, extra);
  return skorrel::testing::run_exe(command.program, command.args, command.env, {.input = input});
}

std::optional<std::string> MorvHome::session(const std::string& agent) const {
  try {
    const nlohmann::json info = nlohmann::json::parse(read_file(agent_dir(agent) / "info.json"));
    return info.at("session_id").get<std::string>();
  } catch (const std::exception&) {
    // A missing file, malformed JSON and an absent or non-string session_id all end here as no
    // session.
    return std::nullopt;
  }
}

ListenerProcess::ListenerProcess(const MorvHome& home, const std::string& agent,
                                 const EnvPairs& extra)
    : child_([&] {
        Command command =
            home.command({"poll", agent, "listen", "--setup", "--pulse-interval", "10"}, extra);
        command.stdin_mode = Stdio::null;
        command.stdout_mode = Stdio::pipe;
        command.stderr_mode = Stdio::pipe;
        return Child::spawn(command);
      }()) {
  // Both pipes are drained at once, since a child blocks when a pipe nobody reads fills up.
  out_reader_ = gather(std::move(*child_.take_stdout()), mutex_, out_);
  err_reader_ = gather(std::move(*child_.take_stderr()), mutex_, err_);
}

ListenerProcess::~ListenerProcess() {
  // Errors here mean the child has ended and been reaped already.
  try {
    child_.kill();
  } catch (const std::exception&) {
  }
  try {
    child_.wait();
  } catch (const std::exception&) {
  }
  // Joined only after the kill, because the readers run until their pipes end; destroying a
  // joinable thread would terminate the test program.
  if (out_reader_.joinable()) out_reader_.join();
  if (err_reader_.joinable()) err_reader_.join();
}

std::string ListenerProcess::out() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return out_;
}

std::string ListenerProcess::err() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return err_;
}

bool ListenerProcess::wait_for_out(const std::function<bool(const std::string&)>& condition) {
  // The condition gets a copy of the output, so it runs without the lock held.
  return eventually([&] { return condition(out()); });
}

std::optional<int> ListenerProcess::wait_exit(std::chrono::milliseconds limit) {
  // The result is not needed: code_ tells whether an exit was seen. On a timeout it stays empty
  // and the readers carry on.
  eventually([this] { return !running(); }, limit);
  if (code_) {
    // The listener has ended, so its pipes are at their ends: gather the rest of its output
    // before anyone reads it.
    if (out_reader_.joinable()) out_reader_.join();
    if (err_reader_.joinable()) err_reader_.join();
  }
  return code_;
}

bool ListenerProcess::running() {
  // Once the code is known the child is not asked again.
  if (code_) return false;
  const ExitCheck check = child_.try_wait();
  if (check.state == ExitCheck::State::exited) code_ = check.code;
  return check.state == ExitCheck::State::running;
}

}  // namespace skorrel::testing
