#pragma once
// `skorrel-explore report RECORD...`: the records of the slices of one exploration (--shard),
// or of a whole one, read back into the trials and options that printed them, so that their
// end can be printed as one run would have printed it.

#include <string>
#include <vector>

#include "explore/options.h"
#include "explore/report.h"
#include "explore/trial.h"

#include "explore/error.h"

namespace skorrel::explore {

struct MergedRecords {
  Options options;
  ReproductionContext context;
  std::vector<TrialResult> results;  // in trial order
  // The longest slice's: the slices ran side by side.
  double elapsed_s = 0;
};

// Reads every record; `texts` are their contents, `names` how to name them. Refuses records
// of explorations whose options differ (naming the first option that does), a line that is not
// a trial of this explorer's record (not JSON, cut short, a value missing or out of range), and
// a trial found twice. Throws ExploreError naming the file and line.
MergedRecords merge_records(const std::vector<std::string>& names, const std::vector<std::string>& texts);

}  // namespace skorrel::explore
