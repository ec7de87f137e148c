/*
 * Sorts trial results into a grid of hook delay rows and optional fault delay rows, sums each cell
 * up as a TableRow and prints the rows as aligned text. tabulate picks the cell of each result
 * through Schedule::bucket_of and leaves the sums to row_of; format_table works from the finished
 * rows alone and derives from them which optional columns to show.
 */
#include "explore/stats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace skorrel::explore {
namespace {

std::string one_decimal(const std::optional<double>& value) {
  if (!value) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", *value);
  return text;
}

// Returning text that is already wide enough also keeps the unsigned subtraction from wrapping
// around.
std::string right(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::string left(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

// A failed trial counts in trials and in its outcome's count but adds no messages and no
// latencies. many_messages is set before such a trial is passed over, so the message columns
// appear even when the trials with several messages all failed.
TableRow row_of(std::string label, unsigned from_ms, unsigned to_ms, const std::vector<const TrialResult*>& trials) {
  TableRow row;
  row.label = std::move(label);
  row.from_ms = from_ms;
  row.to_ms = to_ms;
  std::vector<double> latencies;
  for (const TrialResult* trial : trials) {
    ++row.trials;
    ++row.counts[static_cast<std::size_t>(trial->outcome)];
    if (trial->settings.many_messages()) row.many_messages = true;
    // A failed trial's messages were cut short with it: their fates say nothing.
    if (trial->outcome == Outcome::failed) continue;
    row.messages += trial->messages.size();
    row.messages_duplicated += trial->messages_with(MessageFate::duplicated);
    row.messages_lost += trial->messages_with(MessageFate::lost);
    row.messages_unknown += trial->messages_with(MessageFate::unknown);
    for (const double latency : trial->latencies_ms()) latencies.push_back(latency);
  }
  // The first call must copy the latencies, as the second one moves them away.
  row.latency_p50_ms = percentile(latencies, 0.50);
  row.latency_p99_ms = percentile(std::move(latencies), 0.99);
  return row;
}

}  // namespace

// Takes its values by copy because it sorts them. For four values and 0.50 the rank is ceil(2.0) =
// 2, so the second smallest is returned; for ten values and 0.99 it is ceil(9.9) = 10, the
// largest. A fraction of 0 gives the smallest value.
std::optional<double> percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return std::nullopt;
  std::sort(values.begin(), values.end());
  // Nearest rank: the smallest value with at least `fraction` of them at or below it.
  const double rank = std::ceil(fraction * static_cast<double>(values.size()));
  const std::size_t index = rank < 1 ? 0 : static_cast<std::size_t>(rank) - 1;
  return values[std::min(index, values.size() - 1)];
}

std::optional<FaultDimension> fault_dimension(const std::vector<Fault>& faults) {
  for (std::size_t i = 0; i < faults.size(); ++i) {
    if (!faults[i].has_dimension()) continue;
    const FaultDelay& delay = faults[i].action.delay;
    // The Schedule serves only for its rows here, so the seed of 0 has no effect on the table. The
    // index is kept to find the same fault's drawn delay in each trial.
    return FaultDimension{i, Schedule(DelayPlan{DelayPlan::Kind::range, delay.from_ms, delay.to_ms, 0}, 0)};
  }
  return std::nullopt;
}

std::vector<TableRow> tabulate(const std::vector<TrialResult>& results, const Schedule& schedule,
                               const std::optional<FaultDimension>& fault) {
  const std::vector<Bucket>& buckets = schedule.buckets();
  // Without a fault dimension a single dummy bucket stands in, so the cell arithmetic below stays
  // the same with one column per hook delay row.
  const std::vector<Bucket> no_fault_rows{Bucket{}};
  const std::vector<Bucket>& fault_buckets = fault ? fault->rows.buckets() : no_fault_rows;
  std::vector<std::vector<const TrialResult*>> by_bucket(buckets.size() * fault_buckets.size());
  std::vector<const TrialResult*> all;
  for (const TrialResult& result : results) {
    std::size_t fault_bucket = 0;
    if (fault) {
      const std::vector<DrawnFault>& drawn = result.settings.faults;
      // A trial with fewer drawn faults than the index is filed under a delay of 0 instead of
      // being read past its end.
      fault_bucket = fault->rows.bucket_of(fault->index < drawn.size() ? drawn[fault->index].delay_ms : 0);
    }
    // Cells lie row by row: with 2 fault buckets, hook row 2 and fault row 1 give cell 2 * 2 + 1 =
    // 5. The cells hold pointers into results, which stays unchanged while the rows are built.
    by_bucket[schedule.bucket_of(result.settings.hook_delay_ms()) * fault_buckets.size() + fault_bucket].push_back(
        &result);
    all.push_back(&result);
  }
  std::vector<TableRow> rows;
  for (std::size_t i = 0; i < buckets.size(); ++i) {
    for (std::size_t j = 0; j < fault_buckets.size(); ++j) {
      TableRow row = row_of(buckets[i].label(), buckets[i].from_ms, buckets[i].to_ms,
                            by_bucket[i * fault_buckets.size() + j]);
      if (fault) {
        row.fault_label = fault_buckets[j].label();
        row.fault_from_ms = fault_buckets[j].from_ms;
        row.fault_to_ms = fault_buckets[j].to_ms;
      }
      rows.push_back(std::move(row));
    }
  }
  const unsigned low = buckets.empty() ? 0 : buckets.front().from_ms;
  const unsigned high = buckets.empty() ? 0 : buckets.back().to_ms;
  // Summed from the trials themselves, since percentiles cannot be combined from those of the
  // rows. Its fault_label stays empty.
  rows.push_back(row_of("all", low, high, all));
  return rows;
}

std::string format_table(const std::vector<TableRow>& rows) {
  const bool fault_column =
      std::any_of(rows.begin(), rows.end(), [](const TableRow& row) { return !row.fault_label.empty(); });
  // The order here must match the order in which cells are pushed below, with the outcomes in that
  // of ALL_OUTCOMES. No line may have more cells than the header, whose length sizes widths.
  std::vector<std::string> header{"hook delay ms", "trials", "stream",  "hook",   "duplicated",
                                  "lost",          "failed", "p50 ms",  "p99 ms"};
  if (fault_column) header.insert(header.begin() + 1, "fault ms");
  const bool message_columns =
      std::any_of(rows.begin(), rows.end(), [](const TableRow& row) { return row.many_messages; });
  if (message_columns) {
    // Two from the end, so the message counts stand between the outcomes and the two latency
    // columns.
    header.insert(header.end() - 2, {"msgs", "msgs dup", "msgs lost", "msgs unknown"});
  }
  std::vector<std::vector<std::string>> cells{header};
  for (const TableRow& row : rows) {
    std::vector<std::string> line{row.label, std::to_string(row.trials)};
    if (fault_column) line.insert(line.begin() + 1, row.fault_label);
    for (const Outcome outcome : ALL_OUTCOMES) line.push_back(std::to_string(row.count(outcome)));
    if (message_columns) {
      for (const std::uint64_t count :
           {row.messages, row.messages_duplicated, row.messages_lost, row.messages_unknown}) {
        line.push_back(std::to_string(count));
      }
    }
    line.push_back(one_decimal(row.latency_p50_ms));
    line.push_back(one_decimal(row.latency_p99_ms));
    cells.push_back(std::move(line));
  }
  std::vector<std::size_t> widths(header.size(), 0);
  for (const auto& line : cells) {
    for (std::size_t i = 0; i < line.size(); ++i) widths[i] = std::max(widths[i], line[i].size());
  }
  std::string text;
  for (const auto& line : cells) {
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (i > 0) text += "  ";
      // The labels to the left, the numbers to the right.
      text += i == 0 || (fault_column && i == 1) ? left(line[i], widths[i]) : right(line[i], widths[i]);
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    text += '\n';
  }
  return text;
}

}  // namespace skorrel::explore
