/*
 * Turns a hunt's cells into a dense table of places against actions and hands it, as JSON text, to
 * a Python drawing script. The cells are walked twice: the first pass settles the row and column
 * labels, the second adds the counts into a table of exactly that size. Both passes use the same
 * label lookup, so the order of the labels is also the order of the indexes. No state outlives a
 * call.
 */
#include "explore/hunt_heatmap.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "explore/plot.h"
#include "explore/plot_script.h"

namespace skorrel::explore {
namespace {

// The actions' columns, mildest first, before any action the hunt has beyond them.
constexpr std::array<std::string_view, 4> HEATMAP_ACTION_ORDER{"delay", "delay-exit", "kill", "error"};

// `name`'s index in `names`, added at the end when it is not there yet.
std::size_t heatmap_index_of(std::vector<std::string>& names, const std::string& name) {
  // A linear search; names are only ever appended, so an index handed out earlier stays valid.
  const auto found = std::find(names.begin(), names.end(), name);
  if (found != names.end()) return static_cast<std::size_t>(found - names.begin());
  names.push_back(name);
  return names.size() - 1;
}

struct HeatTotals {
  std::uint64_t trials = 0;
  std::uint64_t violations = 0;
  std::uint64_t changed = 0;
};

}  // namespace

nlohmann::ordered_json heatmap_json(const std::vector<HeatCell>& cells, const std::string& title) {
  std::vector<std::string> rows;
  std::vector<std::string> columns;
  // Known actions are entered before the cells are walked, so cells seen as kill, then delay,
  // still give the columns delay, kill.
  for (const std::string_view action : HEATMAP_ACTION_ORDER) {
    const bool tried =
        std::any_of(cells.begin(), cells.end(), [&](const HeatCell& cell) { return cell.action == action; });
    if (tried) columns.emplace_back(action);
  }
  for (const HeatCell& cell : cells) {
    heatmap_index_of(rows, cell.place);
    heatmap_index_of(columns, cell.action);
  }

  // Sized once all labels are known: the lookups below then find every name and append none, which
  // keeps each index in range. An empty optional marks a pair no cell named, distinct from one
  // with zero counts.
  std::vector<std::vector<std::optional<HeatTotals>>> table(rows.size(),
                                                            std::vector<std::optional<HeatTotals>>(columns.size()));
  for (const HeatCell& cell : cells) {
    std::optional<HeatTotals>& totals =
        table[heatmap_index_of(rows, cell.place)][heatmap_index_of(columns, cell.action)];
    if (!totals) totals.emplace();
    totals->trials += cell.trials;
    totals->violations += cell.violations;
    totals->changed += cell.changed;
  }

  nlohmann::ordered_json data;
  data["title"] = title;
  data["rows"] = rows;
  data["columns"] = columns;
  // Set explicitly so that a hunt without cells gives an empty array, not null.
  data["cells"] = nlohmann::ordered_json::array();
  for (const std::vector<std::optional<HeatTotals>>& row : table) {
    nlohmann::ordered_json line = nlohmann::ordered_json::array();
    for (const std::optional<HeatTotals>& totals : row) {
      if (!totals) {
        // The null holds the column's position; skipping it would shift later entries under the
        // wrong action.
        line.push_back(nullptr);
        continue;
      }
      nlohmann::ordered_json entry;
      entry["trials"] = totals->trials;
      entry["violations"] = totals->violations;
      entry["changed"] = totals->changed;
      line.push_back(entry);
    }
    data["cells"].push_back(line);
  }
  return data;
}

void draw_heatmap(const std::string& python, const std::vector<HeatCell>& cells, const std::string& title,
                  const std::string& output) {
  // A place holds a traced path, whose bytes need not be UTF-8: replaced, not a failure.
  run_drawing_script(python, HUNT_HEATMAP_SCRIPT,
                     heatmap_json(cells, title).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), output,
                     "the heat map");
}

}  // namespace skorrel::explore
