#include "explore/preflight.h"

#include <exception>
#include <optional>

#include "explore/plot.h"
#include "platform/process.h"
#include "platform/temp_dir.h"
#include "race/launcher.h"

namespace skorrel::explore {
namespace {

// Started the way a trial starts it, in a throw-away home, and ended at once: whether it
// can be run at all is the system's to say, whatever the file's name or form (a script, a
// link, a name looked up on PATH).
std::optional<std::string> unrunnable_product(const Options& options, const platform::TempDir& home) {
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
  std::optional<platform::TempDir> home;
  try {
    home.emplace(platform::TempDir::create());
  } catch (const std::exception& error) {
    return std::string(error.what());
  }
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
