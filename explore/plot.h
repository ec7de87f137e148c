#pragma once
// --plot: the table drawn by matplotlib, through explore/plot_outcomes.py (built into this
// program and fed to Python on standard input), and the machinery the other drawings share.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "explore/stats.h"

namespace skorrel::explore {

// The Python that can draw: the first candidate interpreter that imports matplotlib, or
// nothing (SKORREL_PYTHON, when set, is the only candidate).
std::optional<std::string> find_plotting_python();

// What to say when there is none.
std::string plotting_missing_message();

// Whether `path` names a format the plot can be written in (.png or .svg).
bool is_plot_file_name(const std::string& path);

// Throws ExploreError, or platform::OsError, with the system's description, when `output`
// could not be written: an existing file that cannot be opened for writing (on a read-only
// file system, or closed to us), a new file's folder missing or closed to us, or a folder in
// its place. Changes no file that is there and leaves none behind that was not.
void check_plot_destination(const std::string& output);

// What the rows' second dimension is, and which outcomes are violations: with a fault
// dimension over several hook delays the plot is a heat map of the violations' share.
struct PlotDimensions {
  std::string fault;  // the fault whose drawn delay the rows hold, when they do
  Guarantee expect = Guarantee::exactly_once;
};

// Draws `rows` into `output`. Throws ExploreError with the script's complaint, one
// line.
void draw_plot(const std::string& python, const std::vector<TableRow>& rows, const std::string& title,
               const std::string& output, const PlotDimensions& dimensions = {});

// Runs `script`, one of the drawing scripts built into this program, fed to `python` on
// standard input, with the path of a temporary file holding `data` (JSON) and `output`. Throws
// ExploreError "<what> could not be drawn: " and the script's complaint, one line.
void run_drawing_script(const std::string& python, std::string_view script, const std::string& data,
                        const std::string& output, std::string_view what);

}  // namespace skorrel::explore
