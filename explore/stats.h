#pragma once
// The table of an exploration: per row of hook delays, how the trials came out and how
// long delivery took.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "explore/fault.h"
#include "explore/outcome.h"
#include "explore/schedule.h"
#include "explore/trial.h"

namespace skorrel::explore {

struct TableRow {
  std::string label;  // the delay or range of delays, in ms
  unsigned from_ms = 0;
  unsigned to_ms = 0;
  // The fault delay or range of them, in ms, when the table has that dimension; empty in
  // the last row.
  std::string fault_label;
  unsigned fault_from_ms = 0;
  unsigned fault_to_ms = 0;
  std::uint64_t trials = 0;
  std::array<std::uint64_t, ALL_OUTCOMES.size()> counts{};  // in the order of ALL_OUTCOMES
  // Over the messages of the trials that were not failed: all of them, the duplicated, the
  // lost and those of failed sends (unknown); shown when the trials sent several.
  bool many_messages = false;
  std::uint64_t messages = 0;
  std::uint64_t messages_duplicated = 0;
  std::uint64_t messages_lost = 0;
  std::uint64_t messages_unknown = 0;
  std::optional<double> latency_p50_ms;
  std::optional<double> latency_p99_ms;

  std::uint64_t count(Outcome outcome) const { return counts[static_cast<std::size_t>(outcome)]; }
};

// The nearest-rank percentile (`fraction` from 0 to 1) of `values`; nothing when empty.
std::optional<double> percentile(std::vector<double> values, double fraction);

// The table's second dimension: the delay drawn for one fault, in rows as a hook delay range
// would be (at most Schedule::RANGE_BUCKETS).
struct FaultDimension {
  std::size_t index = 0;  // into the trials' faults
  Schedule rows;
};

// The first fault that draws a delay range, when there is one; further ones are recorded
// per trial but not tabled.
std::optional<FaultDimension> fault_dimension(const std::vector<Fault>& faults);

// One row per bucket of the schedule, in order, or with a fault dimension one per
// combination of a hook delay bucket and a fault bucket, the fault's varying fastest; and a
// last row of all trials.
std::vector<TableRow> tabulate(const std::vector<TrialResult>& results, const Schedule& schedule,
                               const std::optional<FaultDimension>& fault = std::nullopt);

// The rows as aligned text, a header line first; with a fault dimension, a column for it;
// with several messages per trial, columns for the messages' counts after the outcomes.
std::string format_table(const std::vector<TableRow>& rows);

}  // namespace skorrel::explore
