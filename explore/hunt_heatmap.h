#pragma once
// A hunt's heat map drawn by matplotlib, through explore/hunt_heatmap.py (built into this
// program and fed to Python on standard input, as the --plot script is): the fault places
// tried against the actions tried on them, each cell coloured by its share of violations.

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace skorrel::explore {

// One cell of the heat map: one fault place tried with one action.
struct HeatCell {
  std::string place;   // the fault point without its action, as its rows are labelled: "listener:rename@3"
  std::string action;  // its column: "delay", "delay-exit", "kill", "error"
  std::uint64_t trials = 0;
  std::uint64_t violations = 0;  // trials that broke the guarantee asked for
  std::uint64_t changed = 0;     // trials whose outcome differed from the clean trials' (who delivered, a failure), violations included
};

// The JSON the script reads: {"title", "rows": [place...], "columns": [action...], "cells":
// [[{"trials", "violations", "changed"} or null, one per column] per row]}. Rows in the order
// of their places' first appearance; columns delay, delay-exit, kill, error, then any other
// action in the order of its first appearance, each only when some cell has it. A cell not
// tried is null; cells given twice for one place and action are added up.
nlohmann::ordered_json heatmap_json(const std::vector<HeatCell>& cells, const std::string& title);

// Draws the heat map into `output` (.png or .svg) with `python` (see find_plotting_python).
// Throws ExploreError with the script's complaint, one line.
void draw_heatmap(const std::string& python, const std::vector<HeatCell>& cells, const std::string& title,
                  const std::string& output);

}  // namespace skorrel::explore
