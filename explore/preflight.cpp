#include "explore/preflight.h"

#include <exception>
#include <optional>

#include "explore/plot.h"
#include "failure/panic.h"
#include "failure/run_catching_panic.h"
#include "platform/process.h"
#include "race/isolated_home.h"
#include "race/launcher.h"

namespace skorrel::explore {
namespace {

// Made by the very step a trial begins with, host files and all: a temporary directory that
// takes a folder but not a file's bytes (a full disk) fails there, in every trial alike.
std::optional<std::string> unmade_home(const Options& options, std::optional<IsolatedHome>& home) {
  const std::optional<Panic> panic = run_catching_panic([&] { home.emplace(setup_isolated_home(options.product)); });
  if (!panic) return std::nullopt;
  return "the temporary directory cannot take a trial's home: " +
         (panic->has_text() ? panic->text() : "panic payload of type " + panic->type_name());
}

// Started the way a trial starts it, in a trial's home, and ended at once: whether it can be
// run at all is the system's to say, whatever the file's name or form (a script, a link, a
// name looked up on PATH).
std::optional<std::string> unrunnable_product(const Options& options, const IsolatedHome& home) {
  platform::Command command = product_command(home.path(), options.product);
  // On the processor the trials will use, so that this too is tried before any trial.
  command.one_processor = options.one_cpu;
  command.stdin_mode = platform::Stdio::null;
  command.stdout_mode = platform::Stdio::null;
  command.stderr_mode = platform::Stdio::null;
  try {
    platform::Child child = platform::Child::spawn(command);
    try {
      child.kill();
      child.wait();
    } catch (const std::exception&) {
      // It ran; how it ended is no concern of this check.
    }
  } catch (const std::exception& error) {
    return "--morv: " + std::string(error.what());
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> preflight_problem(const Options& options) {
  // Released on the way out, with whatever the product made in it.
  std::optional<IsolatedHome> home;
  if (auto problem = unmade_home(options, home)) return problem;
  if (auto problem = unrunnable_product(options, *home)) return problem;
  if (options.plot) {
    try {
      check_plot_destination(*options.plot);
    } catch (const std::exception& error) {
      return "--plot: " + std::string(error.what());
    }
  }
  return std::nullopt;
}

}  // namespace skorrel::explore
