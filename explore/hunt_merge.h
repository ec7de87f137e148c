#pragma once
// `report` of a hunt's records: every share of one hunt read back into the summary its end
// printed, the arms' outcomes replayed in the order they were recorded.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "explore/hunt_report.h"

namespace skorrel::explore {

struct MergedHunt {
  HuntSummary summary;
  ReproductionContext context;
  // What the records lack: a share missing, a record without its closing line. Empty when
  // they are whole.
  std::string missing;
};

// Whether a record's first line is a hunt's.
bool is_hunt_record(const std::string& text);

// The records of one hunt, named by `names`, their contents `texts`. Throws ExploreError
// naming the file and line of a line that cannot be read, and records of different hunts.
MergedHunt merge_hunt_records(const std::vector<std::string>& names, const std::vector<std::string>& texts);

}  // namespace skorrel::explore
