/*
 * Carries the explorer commands' results out as text, exit statuses and pictures. Output keeps the
 * first failure of standard output under its mutex, and write, broken and failure share that
 * record. Complaints from answered and draw_timelines go through fail to err on standard error,
 * which has no such record.
 */
#include "explore/command_common.h"

#include <exception>

#include "explore/fault.h"
#include "explore/timeline_plot.h"
#include "platform/console.h"
#include "platform/standard_streams.h"

namespace skorrel::explore {

bool Output::write(const std::string& text) {
  const std::lock_guard lock(mutex_);
  // A failure is final: later text is refused untried, so nothing follows a lost piece.
  if (failure_) return false;
  try {
    skorrel::platform::write_stdout(text);
    return true;
  } catch (const std::exception& error) {
    failure_ = error.what();
    return false;
  }
}

bool Output::broken() {
  const std::lock_guard lock(mutex_);
  if (!failure_) {
    // A reader found gone counts as a failed write, so the next write returns false without
    // trying.
    if (const auto gone = skorrel::platform::stdout_reader_gone()) failure_ = gone->what();
  }
  return failure_.has_value();
}

std::optional<std::string> Output::failure() {
  const std::lock_guard lock(mutex_);
  return failure_;
}

void err(const std::string& text) {
  // A failure here is dropped, as there is no further stream to report it on.
  try {
    skorrel::platform::write_stderr(text);
  } catch (const std::exception&) {
  }
}

void fail(std::string_view command, const std::string& text) { err(error_line(command, text)); }

std::optional<int> answered(CommandLine::Action action, const std::string& text, std::string_view command) {
  if (action == CommandLine::Action::help) {
    Output().write(text);
    return EXIT_CLEAN;
  }
  if (action == CommandLine::Action::usage_error) {
    fail(command, text + " (see " + std::string(command) + " --help)");
    return EXIT_USAGE;
  }
  return std::nullopt;
}

PlotDimensions plot_dimensions(const Options& options) {
  PlotDimensions dimensions;
  // The index points into options.faults, so the plot shows that fault's own text; with no such
  // dimension the default stays.
  if (const std::optional<FaultDimension> fault = fault_dimension(options.faults)) {
    dimensions.fault = options.faults[fault->index].text;
  }
  dimensions.expect = options.expect;
  return dimensions;
}

std::string plot_title(const Options& options) {
  return "skorrel-explore: " + options.hook_delay.text() + " ms hook delay, pulse " +
         std::to_string(options.pulse_interval_ms) + " ms, settle " + options.settle.text();
}

bool draw_timelines(const std::string& python, const std::vector<Explanation>& explanations, const std::string& given,
                    std::string_view command) {
  for (const Explanation& explanation : explanations) {
    // An explanation without a timeline is passed over and does not make the result false.
    if (!explanation.timeline) continue;
    const std::string file = timeline_picture_name(given, explanation.trial);
    try {
      draw_timeline(python, *explanation.timeline,
                    "trial " + std::to_string(explanation.trial) + ": " + explanation.kind, file);
    } catch (const std::exception& error) {
      // The first failure ends the loop: pictures already drawn are left in place, later ones are
      // not tried.
      fail(command, "--timeline-plot: " + file + ": " + std::string(error.what()));
      return false;
    }
  }
  return true;
}

}  // namespace skorrel::explore
