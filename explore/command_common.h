#pragma once
// What the explorer's two commands, a run and `report`, share: their exit statuses, standard
// output, error lines, and the pictures they draw.

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "explore/explain.h"
#include "explore/options.h"
#include "explore/plot.h"

namespace skorrel::explore {

inline constexpr int EXIT_CLEAN = 0;
inline constexpr int EXIT_VIOLATION = 1;
inline constexpr int EXIT_USAGE = 2;
// A file the run was asked to write (--record, --plot, --timeline-plot) could not be written
// in full: what the run found may be sound, but it is not all there.
inline constexpr int EXIT_FILE_LOST = 3;
// report: the records lack trials of their exploration (a slice missing, cut short or
// interrupted, lines lost) and --partial was not given. What they hold is no violation, but
// no answer either; a violation is one, and exits 1 however much is missing.
inline constexpr int EXIT_INCOMPLETE = 4;

inline constexpr std::string_view EXPLORE = "skorrel-explore";
inline constexpr std::string_view REPORT = "skorrel-explore report";

// Standard output, and why it cannot be written once it cannot: written from the main thread
// and from an interrupt's clean-up.
class Output {
 public:
  // False when the text could not be written, now or before.
  bool write(const std::string& text);
  // Whether writing has failed or is bound to: its reader has gone. Asked without writing.
  bool broken();
  std::optional<std::string> failure();

 private:
  std::mutex mutex_;
  std::optional<std::string> failure_;
};

// A line on standard error, if it can be written.
void err(const std::string& text);
// The error line of `command`, on standard error.
void fail(std::string_view command, const std::string& text);

// The exit status of a command line that asked for help or was a usage error, once its help
// or complaint is out; nothing when it asks for a run. `command` names it in the complaint.
std::optional<int> answered(CommandLine::Action action, const std::string& text, std::string_view command);

// The plot's dimensions and title for an exploration.
PlotDimensions plot_dimensions(const Options& options);
std::string plot_title(const Options& options);

// Each explained violation's timeline drawn into a file of its own, named after `given` with
// the trial's number. False, with the error line of `command` out, when one could not be drawn.
bool draw_timelines(const std::string& python, const std::vector<Explanation>& explanations, const std::string& given,
                    std::string_view command);

}  // namespace skorrel::explore
