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

std::string right(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::string left(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

TableRow row_of(std::string label, unsigned from_ms, unsigned to_ms, const std::vector<const TrialResult*>& trials) {
  TableRow row;
  row.label = std::move(label);
  row.from_ms = from_ms;
  row.to_ms = to_ms;
  std::vector<double> latencies;
  for (const TrialResult* trial : trials) {
    ++row.trials;
    ++row.counts[static_cast<std::size_t>(trial->outcome)];
    if (const auto latency = trial->latency_ms()) latencies.push_back(*latency);
  }
  row.latency_p50_ms = percentile(latencies, 0.50);
  row.latency_p99_ms = percentile(std::move(latencies), 0.99);
  return row;
}

}  // namespace

std::optional<double> percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return std::nullopt;
  std::sort(values.begin(), values.end());
  // Nearest rank: the smallest value with at least `fraction` of them at or below it.
  const double rank = std::ceil(fraction * static_cast<double>(values.size()));
  const std::size_t index = rank < 1 ? 0 : static_cast<std::size_t>(rank) - 1;
  return values[std::min(index, values.size() - 1)];
}

std::vector<TableRow> tabulate(const std::vector<TrialResult>& results, const Schedule& schedule) {
  const std::vector<Bucket>& buckets = schedule.buckets();
  std::vector<std::vector<const TrialResult*>> by_bucket(buckets.size());
  std::vector<const TrialResult*> all;
  for (const TrialResult& result : results) {
    by_bucket[schedule.bucket_of(result.settings.hook_delay_ms())].push_back(&result);
    all.push_back(&result);
  }
  std::vector<TableRow> rows;
  for (std::size_t i = 0; i < buckets.size(); ++i) {
    rows.push_back(row_of(buckets[i].label(), buckets[i].from_ms, buckets[i].to_ms, by_bucket[i]));
  }
  const unsigned low = buckets.empty() ? 0 : buckets.front().from_ms;
  const unsigned high = buckets.empty() ? 0 : buckets.back().to_ms;
  rows.push_back(row_of("all", low, high, all));
  return rows;
}

std::string format_table(const std::vector<TableRow>& rows) {
  const std::vector<std::string> header{"hook delay ms", "trials", "stream",  "hook",   "duplicated",
                                        "lost",          "failed", "p50 ms",  "p99 ms"};
  std::vector<std::vector<std::string>> cells{header};
  for (const TableRow& row : rows) {
    std::vector<std::string> line{row.label, std::to_string(row.trials)};
    for (const Outcome outcome : ALL_OUTCOMES) line.push_back(std::to_string(row.count(outcome)));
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
      text += i == 0 ? left(line[i], widths[i]) : right(line[i], widths[i]);
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    text += '\n';
  }
  return text;
}

}  // namespace skorrel::explore
