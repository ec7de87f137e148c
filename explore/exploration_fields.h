#pragma once
// The fields that describe an exploration, one row each: its key in the record, the option
// that sets it, its words in the start line, and what a reproduction command makes of it. The
// record's description, `report`'s reading of it, the start line and the reproduction command
// are all written from this one table, in its order, which is the record's.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "explore/options.h"
#include "explore/record_fields.h"
#include "explore/report.h"

namespace skorrel::explore {

// What a reproduction command does with a field.
enum class Reproduced {
  kept,        // the exploration's value
  fixed,       // a value of the reproduction's own: 20 trials, 1 job, until a violation
  from_trial,  // the value the trial drew: its hook delay, its faults' delays
  left_out,    // nothing: the reproduction has no use for it
};

std::string_view reproduced_name(Reproduced reproduced);

// Where a field shows in the start line.
enum class AtStart {
  in_line,   // in the first line, where it is not the default
  own_line,  // a line of its own
  not_shown,
};

struct ExplorationField {
  std::string_view key;     // in the record's description of its exploration
  std::string_view option;  // what sets it: an option, MORV_FAULT, or "" for none
  Reproduced reproduced;
  AtStart at_start;
  // Whether `report` refuses to merge slices that differ in it.
  bool same_in_every_slice;
  // What a description written before the field existed meant by leaving it out.
  std::optional<unsigned> earlier_default;
  // Its value in a description.
  nlohmann::ordered_json (*write)(const ReproductionContext&);
  // Reads it back from a description; throws ExploreError naming the key. Null: read apart.
  void (*read)(const RecordFields&, ReproductionContext&);
  // Its words in the start line's first line, separator first; "" where the line leaves it out.
  std::string (*start)(const Options&);
  // The command-line words that give the value; none where the value is the default and the
  // option may be left out. Null: no option sets it alone.
  std::vector<std::string> (*words)(const Options&);
};

std::span<const ExplorationField> exploration_fields();

// The row of `key`; throws std::out_of_range when there is none.
const ExplorationField& exploration_field(std::string_view key);

}  // namespace skorrel::explore
