/*
 * Turns a hunt's options, plan, arm statistics and findings into the text a user reads, and into
 * cells for the heat map. It runs no trials and keeps no state: each function builds a string or a
 * list from its arguments. The final report joins the fault point table, the guarantee map, the
 * findings and the failed trials, and closes with a one-line summary. The map and its conclusion
 * draw on the same filtered list of kill arms, so the rows and the verdict below them cover the
 * same crash points.
 */
#include "explore/hunt_report.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <utility>

#include "explore/fault_point.h"
#include "text/quoted.h"

namespace skorrel::explore {
namespace {

std::string one_decimal(double value) {
  char text[32];
  // The size limit makes snprintf cut a very long number short instead of running past the buffer;
  // 12.34 gives "12.3".
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

std::string plural(std::uint64_t count, const std::string& one, const std::string& many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string padded_right(const std::string& text, std::size_t width) {
  // The comparison must come first: the sizes are unsigned, so subtracting a longer text from the
  // width would wrap to a huge count. Width is counted in bytes, so text outside ASCII would line
  // up differently.
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

std::string padded_left(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

// The places and actions of an arm's faults, joined as its label joins them.
std::pair<std::string, std::string> place_and_action(const HuntArm& arm) {
  // An arm without faults still gets a row, with "-" in the action column.
  if (arm.faults.empty()) return {"no fault", "-"};
  std::string place;
  std::string action;
  for (const Fault& fault : arm.faults) {
    place += (place.empty() ? "" : " + ") + fault_place(fault);
    action += (action.empty() ? "" : " + ") + action_text(fault.action);
  }
  return {place, action};
}

double share(std::uint64_t part, std::uint64_t whole) {
  // An arm with no trials has share 0 rather than a division by zero. The casts keep the fraction,
  // which integer division would drop: 1 of 4 is 0.25.
  return whole == 0 ? 0 : static_cast<double>(part) / static_cast<double>(whole);
}

// A table: a header and rows of cells, the first `left` columns aligned left, the rest right.
std::string table(const std::vector<std::string>& header, const std::vector<std::vector<std::string>>& rows,
                  std::size_t left) {
  // There is one width per header cell, and rows index into the same list, so a row must not have
  // more cells than the header. Each width grows to the longest cell of its column, the heading
  // included.
  std::vector<std::size_t> widths(header.size());
  for (std::size_t c = 0; c < header.size(); ++c) widths[c] = header[c].size();
  for (const auto& row : rows) {
    for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
  }
  const auto line = [&](const std::vector<std::string>& cells) {
    std::string text;
    for (std::size_t c = 0; c < cells.size(); ++c) {
      if (c > 0) text += "  ";
      // A left-aligned cell that ends its line is not padded, which avoids trailing spaces.
      // Right-aligned cells are padded wherever they stand, since their padding comes before the
      // text.
      text += c < left ? (c + 1 == cells.size() ? cells[c] : padded_right(cells[c], widths[c]))
                       : padded_left(cells[c], widths[c]);
    }
    return text + "\n";
  };
  std::string text = line(header);
  for (const auto& row : rows) text += line(row);
  return text;
}

std::vector<std::string> outcome_cells(const ArmStats& stats) {
  std::vector<std::string> cells;
  // These cells carry no names: the fault point table puts its stream, hook, duplicated, lost and
  // failed headings over them by position. The order of ALL_OUTCOMES and those headings must
  // therefore change together.
  for (const Outcome outcome : ALL_OUTCOMES) cells.push_back(std::to_string(stats.count(outcome)));
  return cells;
}

std::string fault_points_table(const std::vector<HuntArmState>& arms) {
  std::vector<const HuntArmState*> tried;
  for (const HuntArmState& state : arms) {
    // The list holds pointers into the caller's arms, so sorting moves no statistics and the
    // caller's order is untouched. Arms without trials are left out here but still count in the
    // total of the heading.
    if (state.stats.trials > 0) tried.push_back(&state);
  }
  // By violation share, then by how often the outcome changed, then as the search made them.
  std::stable_sort(tried.begin(), tried.end(), [](const HuntArmState* a, const HuntArmState* b) {
    // Shares are compared, not counts: 2 violations in 4 trials (0.5) rank above 3 in 10 (0.3).
    // Equal shares such as 1 of 2 and 2 of 4 divide to the same double, so the exact comparison
    // falls through to the changed share. The stable sort keeps the search's order for arms that
    // tie on both.
    const double va = share(a->stats.violations, a->stats.trials);
    const double vb = share(b->stats.violations, b->stats.trials);
    if (va != vb) return va > vb;
    return share(a->stats.changed, a->stats.trials) > share(b->stats.changed, b->stats.trials);
  });
  std::vector<std::vector<std::string>> rows;
  for (const HuntArmState* state : tried) {
    const auto [place, action] = place_and_action(state->arm);
    std::vector<std::string> row{place, action, std::to_string(state->stats.trials)};
    for (std::string& cell : outcome_cells(state->stats)) row.push_back(std::move(cell));
    row.push_back(std::to_string(state->stats.violations));
    row.push_back(std::to_string(state->stats.changed));
    rows.push_back(std::move(row));
  }
  return "fault points: " + std::to_string(tried.size()) + " of " + std::to_string(arms.size()) +
         " tried, by violation share\n" +
         table({"point", "action", "trials", "stream", "hook", "duplicated", "lost", "failed", "violations", "changed"},
               rows, 2) +
         "changed: trials whose outcome the plain product did not give at their hook delay, violations and failures "
         "included\n";
}

std::vector<const HuntArmState*> kills_tried(const std::vector<HuntArmState>& arms) {
  std::vector<const HuntArmState*> kills;
  for (const HuntArmState& state : arms) {
    // Callers read the first fault of each arm returned here, so an arm of kind kill must have at
    // least one.
    if (state.arm.kind == HuntArm::Kind::kill && state.stats.trials > 0) kills.push_back(&state);
  }
  return kills;
}

std::string guarantee_map(const std::vector<HuntArmState>& arms) {
  const std::vector<const HuntArmState*> kills = kills_tried(arms);
  std::string text = "guarantee map: what a kill did at each crash point\n";
  if (!kills.empty()) {
    std::vector<std::vector<std::string>> rows;
    for (const HuntArmState* state : kills) {
      const ArmStats& stats = state->stats;
      // A delivery by stream and one by hook both count as delivered once: 3 by stream and 2 by
      // hook show as 5.
      rows.push_back({fault_place(state->arm.faults.front()), std::to_string(stats.trials),
                      std::to_string(stats.count(Outcome::stream) + stats.count(Outcome::hook)),
                      std::to_string(stats.count(Outcome::lost)), std::to_string(stats.count(Outcome::duplicated)),
                      std::to_string(stats.count(Outcome::failed))});
    }
    text += table({"crash point", "trials", "delivered once", "lost", "duplicated", "failed"}, rows, 1);
  }
  return text + guarantee_conclusion(arms) + "\n";
}

std::string finding_text(const HuntFinding& finding, const std::vector<HuntArmState>& arms,
                         const ReproductionContext& context) {
  std::string text = "- " + std::string(outcome_name(finding.outcome)) + " at " + finding.arm + ": first in trial " +
                     std::to_string(finding.trial) + ", after " + plural(finding.search_trials, "trial", "trials") +
                     " of the search and " + one_decimal(finding.seconds) + " s";
  // The finding stores its arm only as a label, so the arm is found again by comparing labels.
  // When none matches, the count of the arm's trials with this outcome is simply left out.
  const auto arm = std::find_if(arms.begin(), arms.end(),
                                [&](const HuntArmState& state) { return state.arm.label() == finding.arm; });
  if (arm != arms.end()) {
    text += "; " + std::to_string(arm->stats.count(finding.outcome)) + " of its " +
            plural(arm->stats.trials, "trial", "trials");
  }
  text += "\n";
  TrialResult reproduction;
  reproduction.settings = finding.reproduction;
  // No confirmation runs means there is no rate to report, so the command is printed as not
  // shrunk. Otherwise a finding of trial 12 shrunk from trial 40 in 9 runs, the better of 2
  // shrinks, reads "shrunk from trial 40 in 9 runs; the best of 2 shrinks".
  if (finding.confirm_runs == 0) {
    text += "  reproduce (not shrunk): " + reproduction_command(reproduction, context) + "\n";
  } else {
    std::string how = "shrunk";
    if (finding.shrunk_from != 0 && finding.shrunk_from != finding.trial) {
      how += " from trial " + std::to_string(finding.shrunk_from);
    }
    how += " in " + plural(finding.shrink_runs, "run", "runs");
    if (finding.shrinks > 1) {
      how += "; the best of " + std::to_string(finding.shrinks) + " shrinks";
    }
    text += "  reproduces " + std::to_string(finding.confirmed) + " of " + std::to_string(finding.confirm_runs) +
            " (" + how + "): " + reproduction_command(reproduction, context) + "\n";
  }
  if (finding.explanation) text += explanation_text(*finding.explanation);
  return text;
}

}  // namespace

std::string hunt_start_line(const HuntOptions& options) {
  std::string text = "skorrel-explore hunt: " + std::to_string(options.trials) + " trials at most";
  if (options.duration_s) text += " or " + one_decimal(*options.duration_s) + " s";
  if (options.until_violation) text += " until a violation";
  text += ", hook delay " + options.hook_delay.text() + " ms, pulse interval " + options.pulse_interval.text() +
          " ms, " + plural(options.jobs, "job", "jobs") + ", seed " +
          std::to_string(options.seed) + ", expect " + std::string(guarantee_name(options.expect));
  if (options.plan.messages > 1) text += ", " + plural(options.plan.messages, "message", "messages");
  if (options.plan.senders > 1) text += ", " + plural(options.plan.senders, "sender", "senders");
  if (!options.delays) text += ", no delays";
  if (!options.kills) text += ", no kills";
  if (options.errors) text += ", errors " + *options.errors;
  if (options.shard_count > 1) {
    text += ", share " + std::to_string(options.shard) + " of " + std::to_string(options.shard_count);
  }
  return text + "\nproduct: " + options.product + "\n";
}

std::string hunt_plan_line(const HuntPlan& plan) {
  std::string text = "profile: " + plural(plan.profile_trials, "trial", "trials") + " traced";
  if (!plan.tracer_version.empty()) text += " (strace " + plan.tracer_version + ")";
  text += ": " + plural(plan.in_flight, "place", "places") + " in flight, " + std::to_string(plan.after_delivery) +
          " after the delivery, " + plural(plan.crash_points, "stable crash point", "stable crash points") +
          "; settle " + plan.settle.text();
  if (plan.longest_settle_ms) text += " (ready after " + one_decimal(*plan.longest_settle_ms) + " ms at most, traced)";
  return text + "; delays 1.." + std::to_string(plan.max_delay_ms) + " ms\n";
}

std::string hunt_title(const HuntOptions& options) {
  const std::string name = std::filesystem::path(options.product).filename().string();
  // A product path ending in a slash has an empty file name, so the whole text given is used
  // instead.
  return "skorrel-explore hunt of " + (name.empty() ? options.product : name) + ", seed " + std::to_string(options.seed);
}

std::string guarantee_conclusion(const std::vector<HuntArmState>& arms) {
  const std::vector<const HuntArmState*> kills = kills_tried(arms);
  if (kills.empty()) return "no crash point tried";
  // A lost message breaks at-least-once and a duplicated one breaks at-most-once, so which of the
  // two lists is empty decides the conclusion. One lost trial is enough to list a place, however
  // many others delivered, and a place that showed both outcomes is in both lists. Failed trials
  // add to neither.
  std::string losing;
  std::string duplicating;
  for (const HuntArmState* state : kills) {
    const std::string place = fault_place(state->arm.faults.front());
    if (state->stats.count(Outcome::lost) > 0) losing += (losing.empty() ? "" : ", ") + place;
    if (state->stats.count(Outcome::duplicated) > 0) duplicating += (duplicating.empty() ? "" : ", ") + place;
  }
  if (losing.empty() && duplicating.empty()) return "keeps exactly-once at every crash point tried";
  if (duplicating.empty()) {
    return "keeps at-most-once at every crash point tried; loses the message when killed at " + losing;
  }
  if (losing.empty()) {
    return "keeps at-least-once at every crash point tried; duplicates the message when killed at " + duplicating;
  }
  return "keeps neither at-most-once nor at-least-once: duplicates the message when killed at " + duplicating +
         "; loses it when killed at " + losing;
}

std::vector<HeatCell> heat_cells(const std::vector<HuntArmState>& arms) {
  std::vector<HeatCell> cells;
  for (const HuntArmState& state : arms) {
    // A cell has one place and one action, so arms with no fault or with several have no cell to
    // go in. Kill arms with a single fault are included.
    if (state.arm.faults.size() != 1 || state.stats.trials == 0) continue;
    const Fault& fault = state.arm.faults.front();
    cells.push_back({fault_place(fault), std::string(action_info(fault.action.kind).name), state.stats.trials,
                     state.stats.violations, state.stats.changed});
  }
  return cells;
}

std::string hunt_report_text(const HuntSummary& summary, const ReproductionContext& context) {
  std::string text;
  if (summary.interrupted) text += "\ninterrupted\n";
  // Quiet drops only this table; the guarantee map, the findings and the summary are still
  // printed.
  if (!summary.options.quiet) text += "\n" + fault_points_table(summary.arms);
  text += "\n" + guarantee_map(summary.arms);
  text += "\nviolations: " + std::to_string(summary.findings.size()) + "\n";
  for (const HuntFinding& finding : summary.findings) text += finding_text(finding, summary.arms, context);
  if (summary.failed > 0) {
    text += "failed trials: " + std::to_string(summary.failed) +
            " (a fault kept them from a verdict: they show the product's error handling, not a delivery fault)\n";
    for (const HuntFailure& failure : summary.failures) {
      text += "- trial " + std::to_string(failure.trial) + ", " + failure.arm + ": " + failure.failure + "\n";
    }
    // The total can exceed the failures kept with details: 12 failed with 10 kept prints "... and
    // 2 more". The check also keeps the unsigned subtraction from wrapping.
    if (summary.failed > summary.failures.size()) {
      text += "  ... and " + std::to_string(summary.failed - summary.failures.size()) + " more\n";
    }
  }
  // A negative elapsed time leaves out the " in ... s" part, while zero is printed as 0.0 s.
  text += "hunt: " + plural(summary.search_trials, "trial", "trials") + " of the search (and " +
          std::to_string(summary.other_trials) + " to profile, shrink and confirm)" +
          (summary.elapsed_s >= 0 ? " in " + one_decimal(summary.elapsed_s) + " s" : std::string()) + ": " + plural(summary.findings.size(), "violation", "violations") +
          " of " + std::string(guarantee_name(summary.options.expect)) + ", " + std::to_string(summary.failed) +
          " failed\n";
  return text;
}

}  // namespace skorrel::explore
