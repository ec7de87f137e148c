#pragma once
// A trial's timeline drawn by matplotlib, through explore/timeline_plot.py (built into this
// program and fed to Python on standard input, as the --plot script is).

#include <string>

#include "explore/timeline.h"

namespace skorrel::explore {

// Draws `timeline` into `output` (.png or .svg) with `python` (see find_plotting_python):
// one lane per process, the harness's steps as vertical lines. Throws ExploreError with the
// script's complaint, one line.
void draw_timeline(const std::string& python, const Timeline& timeline, const std::string& title,
                   const std::string& output);

}  // namespace skorrel::explore
