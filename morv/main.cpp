// morv, the stand-in: a small but real messaging tool for agents, enough to run the
// delivery race test against. Exit statuses are listed in commands.h; a bad agent name is
// a usage error (2), like every other fault of the command line.

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "morv/commands.h"
#include "morv/console_io.h"
#include "morv/fault.h"
#include "morv/names.h"
#include "morv/system.h"

namespace {

using Args = std::vector<std::string_view>;

constexpr std::string_view USAGE =
    "usage: morv poll <agent> listen [--setup] [--pulse-interval MS]\n"
    "       morv send <agent> <sender>   (the message body on standard input)\n"
    "       morv hook-check              (the session payload on standard input)\n"
    "       morv stop <agent>\n"
    "       morv --version\n";

constexpr std::string_view VERSION = "morv 0.1.0 (the skorrel stand-in)\n";

// Inclusive limit. parse_pulse enforces it and the message in poll_command quotes it.
constexpr long MAX_PULSE_MS = 60'000;

// Puts the problem first and the usage after it on standard error, and yields the status so that a
// caller can end with a single return.
int usage_error(std::string_view problem) {
  morv::report(problem);
  std::fwrite(USAGE.data(), 1, USAGE.size(), stderr);
  return morv::STATUS_USAGE;
}

// A bad name ends the command here, before it can become a path.
std::optional<std::string> checked_name(std::string_view what, std::string_view name) {
  if (const auto problem = morv::agent_name_problem(name)) {
    morv::report("bad " + std::string(what) + " name '" + std::string(name) + "': " + *problem);
    return std::nullopt;
  }
  return std::string(name);
}

std::optional<std::chrono::milliseconds> parse_pulse(std::string_view text) {
  long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character that is no digit, so "250ms" leaves `end` short of the
  // text's end and is refused. "+5" and an empty text are errors of from_chars itself, "0" and
  // "-5" fail the lower bound and "60001" the upper one.
  if (error != std::errc() || end != text.data() + text.size() || value < 1 ||
      value > MAX_PULSE_MS) {
    return std::nullopt;
  }
  return std::chrono::milliseconds(value);
}

// Everything but hook-check needs a sound MORV_FAULT and KESH_HOME before it starts.
int with_environment(const std::string& agent,
                     const std::function<int(const morv::AgentStore&, const morv::FaultSetting&)>& command) {
  // The fault setting is checked before KESH_HOME, so when both are bad only the fault is
  // reported.
  const auto fault = morv::fault_from_environment();
  if (!fault) {
    // Not the command line's fault: the usage would not help.
    const char* value = std::getenv("MORV_FAULT");
    morv::report(morv::unknown_fault_message(value == nullptr ? "" : value));
    return morv::STATUS_USAGE;
  }
  const auto kesh_home = morv::env_path("KESH_HOME");
  // env_path also gives nothing for an empty variable. An empty path would otherwise place the
  // store in "morvery" below the current directory.
  if (!kesh_home) {
    morv::report("KESH_HOME is not set");
    return morv::STATUS_USAGE;
  }
  // Building the store only computes paths and touches no disk. The temporary lives until the
  // command returns, so a command may use the reference throughout but must not keep it.
  return command(morv::AgentStore(*kesh_home, agent), *fault);
}

int poll_command(const Args& args) {
  // The size test has to come first, since it guards the access to args[1].
  if (args.size() < 2 || args[1] != "listen") {
    return usage_error("poll needs an agent name and the mode 'listen'");
  }
  morv::ListenOptions options;
  for (std::size_t i = 2; i < args.size(); ++i) {
    if (args[i] == "--setup") {
      options.setup = true;
    } else if (args[i] == "--pulse-interval" && i + 1 < args.size()) {
      // Stepping `i` here consumes the value, so the loop does not take it for an option. As the
      // last argument, --pulse-interval has no value and falls through to the "unexpected
      // argument" error. Given twice, the later value wins.
      const auto pulse = parse_pulse(args[++i]);
      if (!pulse) {
        return usage_error("--pulse-interval needs a whole number of milliseconds from 1 to " +
                           std::to_string(MAX_PULSE_MS));
      }
      options.pulse_interval = *pulse;
    } else {
      return usage_error("unexpected argument to poll: '" + std::string(args[i]) + "'");
    }
  }
  // Checked after the options, so a bad option is reported before a bad name. checked_name has
  // already reported the problem, which is why only the status is returned.
  const auto agent = checked_name("agent", args[0]);
  if (!agent) return morv::STATUS_USAGE;
  // Capturing `options` by reference works because with_environment calls the lambda before it
  // returns.
  return with_environment(*agent, [&options](const morv::AgentStore& store, const morv::FaultSetting& fault) {
    return morv::run_listener(store, options, fault);
  });
}

int send_command(const Args& args) {
  if (args.size() != 2) return usage_error("send needs an agent name and a sender name");
  const auto agent = checked_name("agent", args[0]);
  // The names are checked in order and a bad agent name ends the test, so at most one of them is
  // reported.
  if (!agent || !checked_name("sender", args[1])) return morv::STATUS_USAGE;
  return with_environment(*agent, [](const morv::AgentStore& store, const morv::FaultSetting& fault) {
    return morv::run_send(store, fault.fault);
  });
}

int stop_command(const Args& args) {
  if (args.size() != 1) return usage_error("stop needs an agent name");
  const auto agent = checked_name("agent", args[0]);
  if (!agent) return morv::STATUS_USAGE;
  return with_environment(*agent, [](const morv::AgentStore& store, const morv::FaultSetting& fault) {
    return morv::run_stop(store, fault.fault);
  });
}

int dispatch(const Args& args) {
  // front() and begin() + 1 below need at least one argument.
  if (args.empty()) return usage_error("no command given");
  const std::string_view command = args.front();
  // Without the command word, the handlers find the agent name at index 0.
  const Args rest(args.begin() + 1, args.end());
  // Usage that was asked for goes to standard output with success, unlike the same text from
  // usage_error. Further arguments are ignored, as they are for --version.
  if (command == "help" || command == "--help" || command == "-h") {
    std::fwrite(USAGE.data(), 1, USAGE.size(), stdout);
    return morv::STATUS_OK;
  }
  if (command == "--version") {
    std::fwrite(VERSION.data(), 1, VERSION.size(), stdout);
    return morv::STATUS_OK;
  }
  if (command == "hook-check") {
    // A hook must not fail the host over its command line either.
    if (!rest.empty()) morv::report("hook-check takes no arguments; ignoring them");
    return morv::run_hook_check();
  }
  if (command == "poll") return poll_command(rest);
  if (command == "send") return send_command(rest);
  if (command == "stop") return stop_command(rest);
  return usage_error("unknown command '" + std::string(command) + "'");
}

}  // namespace

int main(int argc, char** argv) {
  // Has to run before the first read or write, so that the whole of both streams is handled in
  // binary mode and a closed pipe shows up as a failed write.
  morv::prepare_stdio();
  // The views point into argv, which lasts as long as the program, so no argument is copied.
  const Args args(argv + 1, argv + argc);
  // Worked out before the try block because the return after the handlers needs it.
  const bool is_hook = !args.empty() && args.front() == "hook-check";
  try {
    return dispatch(args);
  } catch (const std::exception& error) {
    morv::report(error.what());
  } catch (...) {
    morv::report("unexpected failure");
  }
  // Reached only after an exception. hook-check still reports success so that its host carries on;
  // the other commands report failure.
  return is_hook ? morv::STATUS_OK : morv::STATUS_FAILED;
}
