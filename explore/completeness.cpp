#include "explore/completeness.h"

#include <cstdint>
#include <vector>

#include "explore/report.h"

namespace skorrel::explore {
namespace {

// The numbers of positions 1..`last` that `present` (positions, ascending, within) lacks, a
// position p standing for the number (p - 1) * step + offset: "7, 11", or with a step of 1
// "5-9, 12"; at most LISTED_AT_MOST of them, then "and N more". Gaps are walked, not
// positions, so that a record that claims 2^64 trials cannot hold the report up.
struct Absent {
  std::string text;
  std::uint64_t count = 0;
};

Absent absent_numbers(const std::vector<std::uint64_t>& present, std::uint64_t last, std::uint64_t step,
                      std::uint64_t offset) {
  Absent absent;
  std::size_t items = 0;
  std::uint64_t listed = 0;
  const auto number = [&](std::uint64_t position) { return std::to_string((position - 1) * step + offset); };
  std::uint64_t before = 0;  // the last position present
  for (std::size_t i = 0; i <= present.size(); ++i) {
    if (i < present.size() && present[i] > last) continue;
    const std::uint64_t next = i < present.size() ? present[i] : last + 1;
    for (std::uint64_t from = before + 1; from < next && items < LISTED_AT_MOST;) {
      // Consecutive numbers as one range; numbers a step apart one by one.
      const std::uint64_t to = step == 1 ? next - 1 : from;
      absent.text += (items == 0 ? "" : ", ") + number(from) + (to > from ? "-" + number(to) : "");
      listed += to - from + 1;
      ++items;
      from = to + 1;
    }
    absent.count += next - before - 1;
    before = next;
  }
  if (absent.count > listed) absent.text += " and " + std::to_string(absent.count - listed) + " more";
  return absent;
}

}  // namespace

Completeness completeness(const MergedRecords& merged) {
  const unsigned slice_count = merged.slice_count;
  std::vector<std::string> lacking;  // what leaves the answer incomplete
  std::vector<std::string> asked;    // what stopped a slice on purpose

  // Slices beyond the trials hold none and are never run.
  const std::uint64_t holding = std::min<std::uint64_t>(slice_count, merged.options.trials);
  std::vector<std::uint64_t> found;
  for (const SliceRecord& slice : merged.slices) found.push_back(slice.index);
  const Absent slices = absent_numbers(found, holding, 1, 1);
  if (slices.count > 0) {
    lacking.push_back((slices.count == 1 ? "slice " : "slices ") + slices.text + " of " + std::to_string(slice_count) +
                      " missing");
  }

  for (const SliceRecord& slice : merged.slices) {
    Options options = merged.options;
    options.shard = slice.index;
    options.shard_count = slice_count;
    const std::uint64_t planned = shard_trials(options);
    const std::uint64_t held = slice.trials.size();
    // An exploration of one slice is the run itself.
    const std::string who = slice_count > 1 ? "slice " + std::to_string(slice.index) + " " : "";
    const std::string of_planned = " of " + std::to_string(planned) + " trials";
    if (!slice.end) {
      if (slice.closes) {
        lacking.push_back(who + "cut short after " + std::to_string(held) + of_planned);
      } else if (held < planned) {
        // Written before records had closing lines.
        const std::string whose = slice_count > 1 ? "slice " + std::to_string(slice.index) + "'s" : "the";
        lacking.push_back(whose + " older record holds " + std::to_string(held) + of_planned +
                          " and does not say why it ended");
      }
      continue;
    }
    const std::string after = "after " + std::to_string(slice.trials_run) + of_planned;
    const std::uint64_t gone = slice.trials_run - held;
    const std::string lost = gone > 0 ? ", " + std::to_string(gone) + " of them missing" : "";
    std::vector<std::uint64_t> positions;
    switch (*slice.end) {
      case RunEnd::interrupted:
        lacking.push_back(who + "interrupted " + after + lost);
        continue;
      case RunEnd::stopped:
        lacking.push_back(who + "stopped " + after + " when its output could not be written" + lost);
        continue;
      case RunEnd::duration:
        asked.push_back(who + "stopped by --duration " + after);
        break;
      case RunEnd::until_violation:
        asked.push_back(who + "stopped at a violation " + after);
        break;
      case RunEnd::done:
        break;
    }
    // These runs take their trials in order and record each one they start: the first
    // trials_run of the slice are all there, unless lines were lost.
    if (gone == 0) continue;
    for (const std::uint64_t number : slice.trials) positions.push_back((number - 1) / slice_count + 1);
    const Absent trials = absent_numbers(positions, slice.trials_run, slice_count, slice.index);
    lacking.push_back((gone == 1 ? "trial " : "trials ") + trials.text +
                      (slice_count > 1 ? " of slice " + std::to_string(slice.index) : std::string()) + " missing");
  }

  Completeness result;
  if (lacking.empty() && asked.empty()) return result;
  result.complete = lacking.empty();
  std::string line = result.complete ? "complete as asked: " : "incomplete: ";
  lacking.insert(lacking.end(), asked.begin(), asked.end());
  for (std::size_t i = 0; i < lacking.size(); ++i) line += (i == 0 ? "" : "; ") + lacking[i];
  result.line = line + "\n";
  return result;
}

}  // namespace skorrel::explore
