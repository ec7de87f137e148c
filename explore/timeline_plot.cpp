#include "explore/timeline_plot.h"

#include "explore/plot.h"
#include "explore/plot_script.h"

namespace skorrel::explore {

void draw_timeline(const std::string& python, const Timeline& timeline, const std::string& title,
                   const std::string& output) {
  nlohmann::ordered_json data = timeline_to_json(timeline);
  data["title"] = title;
  // Traced bytes that are no UTF-8 reach the picture replaced, not as a failure.
  run_drawing_script(python, TIMELINE_PLOT_SCRIPT, data.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                     output, "the timeline");
}

}  // namespace skorrel::explore
