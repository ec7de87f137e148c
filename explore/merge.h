#pragma once
// `skorrel-explore report RECORD...`: the records of the slices of one exploration (--shard),
// or of a whole one, read back into the trials and options that printed them, so that their
// end can be printed as one run would have printed it, with what the records lack of it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "explore/exploration.h"
#include "explore/options.h"
#include "explore/report.h"
#include "explore/trial.h"

#include "explore/error.h"

namespace skorrel::explore {

// What the records hold of one slice (--shard I/N), gathered from the lines that name it.
struct SliceRecord {
  unsigned index = 1;  // I
  // Written by an explorer that ends a slice's record with a closing line (record_version 2
  // on): without one it was cut short.
  bool closes = false;
  // As its closing line says, when it has one.
  std::optional<RunEnd> end;
  std::uint64_t trials_run = 0;
  std::vector<std::uint64_t> trials;  // the numbers of its trials found, in trial order
};

struct MergedRecords {
  Options options;
  ReproductionContext context;
  std::vector<TrialResult> results;  // in trial order
  // The longest slice's: the slices ran side by side.
  double elapsed_s = 0;
  // N of the slices' I/N (the options above are the whole exploration's), and the slices
  // found, in the order of their index.
  unsigned slice_count = 1;
  std::vector<SliceRecord> slices;
  // The lines skipped, as "NAME:LINE: why".
  std::vector<std::string> skipped;
  // The explained violations, in the order of their lines.
  std::vector<Explanation> explanations;
};

// What `merge_records` does with a line it cannot read (not JSON, cut short, a value out of
// range, not a line of this explorer's record): refuses the records, or skips the line.
enum class BadLines { refuse, skip };

// Reads every record; `texts` are their contents, `names` how to name them. Refuses records
// of explorations whose options differ (naming the first option that does), a trial found
// twice, a slice closed twice, and a closing line that the slice's trials contradict; a line it
// cannot read is refused or skipped as `bad_lines` says. Throws ExploreError naming the file
// and line.
MergedRecords merge_records(const std::vector<std::string>& names, const std::vector<std::string>& texts,
                            BadLines bad_lines = BadLines::refuse);

}  // namespace skorrel::explore
