#include "race/launcher.h"

#include <exception>
#include <optional>

#include "failure/panic.h"
#include "text/json_string.h"
#include "text/utf8.h"

namespace skorrel {
namespace {

platform::Command piped_output_command(const std::filesystem::path& home, const std::vector<std::string>& args,
                                        const EnvPairs& extra_env, const ProductRun& product, unsigned number) {
  platform::Command command = invocation_command(home, product, ProductInvocation::listener, number);
  for (const std::string& arg : args) command.arg(arg);
  command.stdout_mode = platform::Stdio::pipe;
  // Not a pipe: a listener writing much to an undrained one would block. Not inherited
  // either: a listener left running after a failed test would hold our caller's standard
  // error open, and its messages would land in the middle of the report.
  command.stderr_mode = platform::Stdio::null;
  for (const auto& [name, value] : extra_env) command.set_env(name, value);
  return command;
}

// The steps of an invocation that is fed its input and run to its end (the send and the
// hook check) and their failure reports. Where a step has no message of its own, it fails
// with the generic one.
struct FedStepMessages {
  std::string_view spawn;
  std::optional<std::string_view> no_input;
  std::optional<std::string_view> write;
  std::string_view wait;
};

platform::ChildOutput run_fed(platform::Command command, std::string_view input, const FedStepMessages& messages,
                              const platform::OutputLimits& keep, platform::CleanupRegistry* run_registry,
                              std::chrono::steady_clock::time_point* started_at = nullptr) {
  command.stdin_mode = platform::Stdio::pipe;
  command.stdout_mode = platform::Stdio::pipe;
  command.stderr_mode = platform::Stdio::pipe;
  std::optional<RegisteredChild> started;
  try {
    started.emplace(spawn_registered(command, run_registry));
  } catch (const std::exception& error) {
    panic_failed_operation(messages.spawn, error.what());
  }
  if (started_at != nullptr) *started_at = std::chrono::steady_clock::now();
  platform::Child& child = started->child;
  if (!child.has_stdin()) {
    if (messages.no_input) panic(std::string(*messages.no_input));
    panic_missing_value();
  }
  // The input is written while the output is read: a product that writes more than a pipe
  // holds before it reads its input would otherwise block, and this test with it.
  platform::ChildOutput output;
  try {
    output = child.run_to_end(input, keep);
  } catch (const std::exception& error) {
    panic_failed_operation(messages.wait, error.what());
  }
  // A child that does not read all of its input (it ended first, or closed it) fails the step
  // as a failed write, once it has run to its end.
  if (output.input_error) {
    if (messages.write) panic_failed_operation(*messages.write, output.input_error->what());
    panic_unexpected_error(output.input_error->what());
  }
  return output;
}

}  // namespace

RegisteredChild spawn_registered(const platform::Command& command, platform::CleanupRegistry* run_registry) {
  platform::CleanupRegistry& registry = run_registry != nullptr ? *run_registry : platform::CleanupRegistry::process();
  platform::PendingRegistration pending = registry.prepare();
  platform::Child child = platform::Child::spawn(command);
  platform::CleanupToken registration = pending.register_child(child);
  return {std::move(child), std::move(registration)};
}

std::filesystem::path product_state_dir(const std::filesystem::path& home) { return home / ".kesh"; }

platform::Command product_command(const std::filesystem::path& home, std::string_view exe) {
  platform::Command command{std::string(exe)};
  // The product may be a launcher script that starts the real program as its child instead
  // of replacing itself with it: ending the product must end that program too.
  command.own_process_tree = true;
  command.set_env("HOME", home.string());
  command.set_env("USERPROFILE", home.string());
  command.set_env("KESH_HOME", product_state_dir(home).string());
  return command;
}

std::string ProcessEnd::text() const {
  if (signal) return "killed by " + platform::signal_name(*signal);
  return "exited " + std::to_string(code);
}

platform::Command invocation_command(const std::filesystem::path& home, const ProductRun& product,
                                     ProductInvocation invocation, unsigned number) {
  platform::Command command = product_command(home, product.exe);
  for (const auto& [name, value] : product.environment) {
    if (value) {
      command.env.insert(command.env.begin(), {name, *value});
    } else {
      command.remove_env.push_back(name);
    }
  }
  command.one_processor = product.one_processor;
  if (!product.start_under) return command;
  const std::vector<std::string> under = product.start_under(invocation, number);
  if (under.empty()) return command;
  command.args.insert(command.args.begin(), std::string(product.exe));
  command.args.insert(command.args.begin(), under.begin() + 1, under.end());
  command.program = under.front();
  return command;
}

platform::Child spawn_product(const std::filesystem::path& home, const std::vector<std::string>& args,
                              const EnvPairs& extra_env, const ProductRun& product, unsigned number) {
  try {
    return platform::Child::spawn(piped_output_command(home, args, extra_env, product, number));
  } catch (const std::exception& error) {
    panic_failed_operation("spawn failed", error.what());
  }
}

RegisteredChild spawn_registered_product(const std::filesystem::path& home, const std::vector<std::string>& args,
                                         const EnvPairs& extra_env, const ProductRun& product, unsigned number,
                                         bool error_pipe) {
  platform::Command command = piped_output_command(home, args, extra_env, product, number);
  if (error_pipe) command.stderr_mode = platform::Stdio::pipe;
  try {
    return spawn_registered(command, product.run_registry);
  } catch (const std::exception& error) {
    panic_failed_operation("spawn failed", error.what());
  }
}

std::vector<std::string> listener_args(std::string_view agent_name, unsigned pulse_interval_ms) {
  return {"poll", std::string(agent_name), "listen", "--setup", "--pulse-interval", std::to_string(pulse_interval_ms)};
}

SendResult run_send(const std::filesystem::path& home, std::string_view agent_name, std::string_view token,
                    const ProductRun& product, unsigned number, const platform::OutputLimits& keep) {
  platform::Command command = invocation_command(home, product, ProductInvocation::send, number);
  command.arg("send").arg(std::string(agent_name)).arg("racesender");
  platform::ChildOutput output =
      run_fed(std::move(command), std::string(token) + "\n",
              {"spawn send failed", "deliver stdin missing", "write to deliver stdin failed", "wait send failed"},
              platform::OutputLimits{0, keep.err}, product.run_registry);
  return {output.code, std::move(output.err), output.signal, output.err_dropped};
}

std::string hook_check_payload(std::string_view session_id) {
  return R"({"session_id":)" + text::json_string(session_id, text::JsonEscaping::minimal) + "}";
}

HookCheckResult run_hook_check(const std::filesystem::path& home, std::string_view session_id,
                               const ProductRun& product, unsigned number, const platform::OutputLimits& keep) {
  platform::Command command = invocation_command(home, product, ProductInvocation::hook_check, number);
  command.arg("hook-check");
  command.set_env("MORV_SESSION_ID", std::string(session_id));
  std::chrono::steady_clock::time_point started;
  platform::ChildOutput output =
      run_fed(std::move(command), hook_check_payload(session_id),
              {"spawn hook-check failed", std::nullopt, std::nullopt, "wait hook-check failed"}, keep,
              product.run_registry, &started);
  // Valid text, the usual case, is moved rather than copied: the output may be large.
  std::string text = text::is_valid_utf8(output.out) ? std::move(output.out) : text::decode_utf8_lossy(output.out);
  return {std::move(text), output.code, output.signal, started, output.out_dropped};
}

void run_stop(const std::filesystem::path& home, std::string_view agent_name, const ProductRun& product) {
  platform::Command command = invocation_command(home, product, ProductInvocation::stop);
  command.arg("stop").arg(std::string(agent_name));
  command.stdin_mode = platform::Stdio::null;
  command.stdout_mode = platform::Stdio::pipe;
  command.stderr_mode = platform::Stdio::pipe;
  try {
    RegisteredChild started = spawn_registered(command, product.run_registry);
    // Read to their ends so that the stop never blocks on them, and kept by no one.
    started.child.wait_with_output(platform::OutputLimits{0, 0});
  } catch (const std::exception&) {
    // The listener's end is checked by the caller; how the stop fared changes nothing.
  }
}

}  // namespace skorrel
