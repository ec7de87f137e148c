/*
 * Starts the program under test as child processes that use a given home directory.
 * product_command supplies the environment common to all of them; spawn_product and
 * spawn_registered_product hand back a running child, while run_send, run_hook_check and run_stop
 * wait for theirs to end. Except for spawn_product, the launches go through spawn_registered,
 * which enters the child in the process-wide cleanup registry. A failure to start, feed or await a
 * child becomes a panic, except in run_stop, which ignores it.
 */
#include "tests/skorrel/launcher.h"

#include <exception>
#include <optional>

#include "runner/panic.h"
#include "runner/report/json_escape.h"
#include "runner/text/utf8.h"

namespace skorrel {
namespace {

platform::Command piped_output_command(const std::filesystem::path& home, const std::vector<std::string>& args,
                                        const EnvPairs& extra_env, std::string_view exe) {
  platform::Command command = product_command(home, exe);
  for (const std::string& arg : args) command.arg(arg);
  command.stdout_mode = platform::Stdio::pipe;
  // Not a pipe: a listener writing much to an undrained one would block. Not inherited
  // either: a listener left running after a failed test would hold our caller's standard
  // error open, and its messages would land in the middle of the report.
  command.stderr_mode = platform::Stdio::null;
  for (const auto& [name, value] : extra_env) command.set_env(name, value);
  return command;
}

}  // namespace

// The registration is prepared before the spawn, so if preparing throws, no child has been started
// yet. The child and its token are returned together, and the caller holds both.
RegisteredChild spawn_registered(const platform::Command& command) {
  platform::PendingRegistration pending = platform::CleanupRegistry::process().prepare();
  platform::Child child = platform::Child::spawn(command);
  platform::CleanupToken registration = pending.register_child(child);
  return {std::move(child), std::move(registration)};
}

platform::Command product_command(const std::filesystem::path& home, std::string_view exe) {
  platform::Command command{std::string(exe)};
  // Unix programs look for the home directory in HOME and Windows programs in USERPROFILE; setting
  // both points the child at the given directory on either platform.
  command.set_env("HOME", home.string());
  command.set_env("USERPROFILE", home.string());
  command.set_env("KESH_HOME", (home / ".kesh").string());
  return command;
}

// Makes no entry in the cleanup registry, unlike spawn_registered_product; the two otherwise build
// the same command and panic with the same message.
platform::Child spawn_product(const std::filesystem::path& home, const std::vector<std::string>& args,
                              const EnvPairs& extra_env, std::string_view exe) {
  try {
    return platform::Child::spawn(piped_output_command(home, args, extra_env, exe));
  } catch (const std::exception& error) {
    panic_failed_operation("spawn failed", error.what());
  }
}

RegisteredChild spawn_registered_product(const std::filesystem::path& home, const std::vector<std::string>& args,
                                         const EnvPairs& extra_env, std::string_view exe) {
  try {
    return spawn_registered(piped_output_command(home, args, extra_env, exe));
  } catch (const std::exception& error) {
    panic_failed_operation("spawn failed", error.what());
  }
}

std::vector<std::string> listener_args(std::string_view agent_name) {
  return {"poll", std::string(agent_name), "listen", "--setup", "--pulse-interval", "10"};
}

// Sends the token as one line on standard input and returns the exit code with the standard error
// text; standard output is captured but dropped. A failing exit code is no panic here: it goes
// back to the caller to judge.
SendResult run_send(const std::filesystem::path& home, std::string_view agent_name, std::string_view token,
                    std::string_view exe) {
  platform::Command command = product_command(home, exe);
  command.arg("send").arg(std::string(agent_name)).arg("racesender");
  command.stdin_mode = platform::Stdio::pipe;
  command.stdout_mode = platform::Stdio::pipe;
  command.stderr_mode = platform::Stdio::pipe;
  // Declared outside the try block so that the child and its registration live until the function
  // returns, while the catch covers the spawn alone.
  std::optional<RegisteredChild> started;
  try {
    started.emplace(spawn_registered(command));
  } catch (const std::exception& error) {
    panic_failed_operation("spawn send failed", error.what());
  }
  platform::Child* child = &started->child;
  {
    // Closed at the end of this block, so the child sees the end of its input.
    std::optional<platform::Pipe> input = child->take_stdin();
    if (!input) panic("deliver stdin missing");
    try {
      input->write_all(std::string(token) + "\n");
    } catch (const std::exception& error) {
      panic_failed_operation("write to deliver stdin failed", error.what());
    }
  }
  platform::ChildOutput output;
  try {
    output = child->wait_with_output();
  } catch (const std::exception& error) {
    panic_failed_operation("wait send failed", error.what());
  }
  return {output.code, std::move(output.err)};
}

// A session id of abc gives {"session_id":"abc"}; json_string adds the quotes and escapes, so a
// quote inside the id stays part of the value.
std::string hook_check_payload(std::string_view session_id) {
  return R"({"session_id":)" + json_string(session_id) + "}";
}

// Passes the session id twice, in the JSON payload on standard input and in MORV_SESSION_ID.
// Returns the decoded standard output and the exit code, and drops the standard error text.
HookCheckResult run_hook_check(const std::filesystem::path& home, std::string_view session_id,
                               std::string_view exe) {
  const std::string payload = hook_check_payload(session_id);
  platform::Command command = product_command(home, exe);
  command.arg("hook-check");
  command.set_env("MORV_SESSION_ID", std::string(session_id));
  command.stdin_mode = platform::Stdio::pipe;
  command.stdout_mode = platform::Stdio::pipe;
  command.stderr_mode = platform::Stdio::pipe;
  std::optional<RegisteredChild> started;
  try {
    started.emplace(spawn_registered(command));
  } catch (const std::exception& error) {
    panic_failed_operation("spawn hook-check failed", error.what());
  }
  platform::Child* child = &started->child;
  {
    // This block must end before the wait below: with the pipe still open, a child reading to the
    // end of its input would not exit, and this process would wait for it forever.
    std::optional<platform::Pipe> input = child->take_stdin();
    if (!input) panic_missing_value();
    try {
      input->write_all(payload);
    } catch (const std::exception& error) {
      panic_unexpected_error(error.what());
    }
  }
  platform::ChildOutput output;
  try {
    output = child->wait_with_output();
  } catch (const std::exception& error) {
    panic_failed_operation("wait hook-check failed", error.what());
  }
  return {text::decode_utf8_lossy(output.out), output.code};
}

// Waits for the stop command itself to end, but reports neither its exit code nor its output, and
// even a failed spawn goes unnoticed. Returning therefore does not show that the listener has
// ended.
void run_stop(const std::filesystem::path& home, std::string_view agent_name, std::string_view exe) {
  platform::Command command = product_command(home, exe);
  command.arg("stop").arg(std::string(agent_name));
  command.stdin_mode = platform::Stdio::null;
  command.stdout_mode = platform::Stdio::pipe;
  command.stderr_mode = platform::Stdio::pipe;
  try {
    RegisteredChild started = spawn_registered(command);
    started.child.wait_with_output();
  } catch (const std::exception&) {
    // The listener's end is checked by the caller; how the stop fared changes nothing.
  }
}

}  // namespace skorrel
