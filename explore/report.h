#pragma once
// What an exploration prints on standard output: the start line; at its end the violations
// with a command that reproduces each, the failed trials and the summary line. The table is
// stats.h's.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "explore/explain.h"
#include "explore/options.h"
#include "explore/schedule.h"
#include "explore/shell_command.h"
#include "explore/stats.h"
#include "explore/trial.h"

namespace skorrel::explore {

inline constexpr std::size_t LISTED_AT_MOST = 10;

// The exploration a trial belongs to, as a reproduction command and the record's description
// need it.
struct ReproductionContext {
  std::string program;                   // how this explorer was started
  std::optional<std::string> morv_fault;  // the stand-in's MORV_FAULT, when set
  // The exploration's options, --morv and --expect among them: what violates is whose
  // breaches of --expect; also what the command stops at.
  Options options;
  // Whose form the command takes.
  Shell shell = NATIVE_SHELL;
};

// The trials a reproduction command runs at most.
inline constexpr std::uint64_t REPRODUCTION_TRIALS = 20;

// One line that runs the trial's parameters again, stopping at the first violation, for the
// context's shell.
std::string reproduction_command(const TrialResult& trial, const ReproductionContext& context);

// The violations (at most LISTED_AT_MOST, then the count of the rest) and the failed trials
// likewise; results in trial order.
// An explained violation is followed by its explanation, and listed even beyond the first ones.
std::string format_violations(const std::vector<TrialResult>& results, const ReproductionContext& context,
                              const std::vector<Explanation>& explanations = {});

// The lines printed before the first trial: what will be run, against which product, and
// with which faults; nothing when quiet.
std::string start_line(const Options& options);

// A trial whose hook check started more than this much later than asked got another hook
// delay than its row says.
inline constexpr unsigned HOOK_DELAY_MARGIN_MS = 10;

// One line on the trials whose hook delay drifted beyond the margin, or nothing.
std::string hook_delay_drift(const std::vector<TrialResult>& results);

// For each fault that injects something, a line on how many trials it fired in; a fault
// that fired in none says so, with what the tracer saw instead.
std::string fault_firings(const std::vector<TrialResult>& results, const Options& options);

// "N trials in S s (R trials/s): ..." with the count of each outcome, and a line feed.
std::string summary_line(const std::vector<TrialResult>& results, double elapsed_s);

// What an exploration prints at its end, from its trials in trial order: the table (unless
// quiet) with its legend, the violations and failures, `before_summary` (report's line on
// what the records lack), the summary line; the rows for the plot, and whether no trial was a
// violation or failed.
struct FinalReport {
  std::string text;
  std::vector<TableRow> rows;
  bool clean = true;
};
FinalReport final_report(const std::vector<TrialResult>& results, const Schedule& schedule, const Options& options,
                         const ReproductionContext& context, double elapsed_s, const std::string& before_summary = "",
                         const std::vector<Explanation>& explanations = {});

}  // namespace skorrel::explore
