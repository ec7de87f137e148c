/*
 * Turns record files back into the end of a run: report_command parses its arguments, reads the
 * records, merges them, prints the report in one write and then draws the plots asked for. A
 * hunt's records branch off to hunt_report once their texts are read; for the others
 * explain_records may first run the violations again. The plotting Python, the records and the
 * explanations are settled before the report is written, so a failure in one of them leaves no
 * report on standard output.
 */
#include "explore/report_command.h"

#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "explore/command_common.h"
#include "explore/completeness.h"
#include "explore/error.h"
#include "explore/explain.h"
#include "explore/hunt_heatmap.h"
#include "explore/hunt_merge.h"
#include "explore/merge.h"
#include "explore/options.h"
#include "explore/plot.h"
#include "explore/preflight.h"
#include "explore/progress.h"
#include "explore/report.h"
#include "explore/schedule.h"
#include "explore/tracer_check.h"
#include "platform/console.h"
#include "platform/file_io.h"
#include "platform/wildcard.h"

namespace skorrel::explore {
namespace {

// report --explain: the violations of the records run again traced, against the product the
// records name or --morv, with the stand-in's fault they name; nothing, with the error line
// out, when the product or the tracer cannot be run.
std::optional<std::vector<Explanation>> explain_records(const MergedRecords& merged,
                                                        const ReportCommandLine& command_line) {
  // A failed check ends here, before a trial is run again; the caller turns the empty result into
  // EXIT_USAGE.
  if (const TracerCheck tracer = check_tracer({}, TracerUse::timeline); tracer.problem) {
    fail(REPORT, *tracer.problem);
    return std::nullopt;
  }
  Options checked = merged.options;
  checked.product = command_line.product.value_or(merged.options.product);
  if (const std::optional<std::string> problem = preflight_problem(checked)) {
    fail(REPORT, "--explain: " + *problem);
    return std::nullopt;
  }
  // A copy, since the report is still built from merged.results with the settings the trials were
  // recorded with.
  std::vector<TrialResult> results = merged.results;
  for (TrialResult& result : results) {
    // Each trial gets the product that preflight has checked. Its environment is replaced as a
    // whole, so MORV_FAULT is the one entry left in it.
    result.settings.product = checked.product;
    result.settings.product_environment = {{"MORV_FAULT", merged.context.morv_fault}};
  }
  // The status is drawn only for a person watching: with --quiet, or with standard error
  // redirected, the callback still runs but the line is off.
  ProgressLine progress(!command_line.quiet && skorrel::platform::stderr_is_terminal());
  std::vector<Explanation> explanations = explain_violations(
      results, merged.options.expect, *command_line.explain,
      [&progress](const std::string& status) { progress.draw(status); }, nullptr);
  progress.clear();
  return explanations;
}

// report of a hunt's records: its end as the hunt printed it, the heat map for --plot.
int hunt_report(const std::vector<std::string>& names, const std::vector<std::string>& texts,
                const ReportCommandLine& command_line, const std::optional<std::string>& python) {
  if (command_line.explain) {
    fail(REPORT, "--explain: a hunt's record holds the timelines of its findings already");
    return EXIT_USAGE;
  }
  MergedHunt merged;
  try {
    merged = merge_hunt_records(names, texts);
  } catch (const ExploreError& error) {
    fail(REPORT, error.what());
    return EXIT_USAGE;
  }
  merged.summary.options.quiet = command_line.quiet;
  std::string text = hunt_start_line(merged.summary.options);
  if (!merged.missing.empty()) text += "incomplete: " + merged.missing + "\n";
  text += hunt_report_text(merged.summary, merged.context);
  Output output;
  // The text goes out before the heat map is drawn, so a plot that fails costs the picture and not
  // the report.
  if (!output.write(text)) {
    fail(REPORT, output.failure().value_or("standard output cannot be written"));
    return EXIT_VIOLATION;
  }
  if (command_line.plot) {
    try {
      // Dereferencing python relies on report_command, which looks for an interpreter whenever
      // --plot is given and returns when it finds none.
      draw_heatmap(*python, heat_cells(merged.summary.arms), hunt_title(merged.summary.options),
                   *command_line.plot);
    } catch (const std::exception& error) {
      fail(REPORT, "--plot: " + std::string(error.what()));
      return EXIT_FILE_LOST;
    }
  }
  // A violation outranks missing parts: --partial can turn EXIT_INCOMPLETE into EXIT_CLEAN but has
  // no effect on EXIT_VIOLATION.
  if (hunt_violated(merged.summary)) return EXIT_VIOLATION;
  return merged.missing.empty() || command_line.partial ? EXIT_CLEAN : EXIT_INCOMPLETE;
}

// `skorrel-explore report [--plot FILE] [--quiet] [--partial] [--skip-bad-lines] RECORD...`:
// the end of the exploration the records make up together, as one run would have printed it
// with a line on what they lack of it, and its exit status.
}  // namespace

int report_command(const std::vector<std::string>& args) {
  const ReportCommandLine command_line = parse_report_command_line(args);
  if (const auto status = answered(command_line.action, command_line.text, REPORT)) return *status;
  // Windows shells leave a pattern such as trials-*.jsonl to the program.
  std::vector<std::string> records;
  try {
    records = skorrel::platform::expand_wildcards(command_line.records);
  } catch (const std::exception& error) {
    fail(REPORT, error.what());
    return EXIT_USAGE;
  }
  const std::optional<std::string>& plot = command_line.plot;
  const bool quiet = command_line.quiet;
  std::optional<std::string> python;
  // Looked for before a record is read, so a missing interpreter ends the command early. Later
  // uses of *python depend on this block having run for either kind of plot.
  if (plot || command_line.timeline_plot) {
    python = find_plotting_python();
    if (!python) {
      fail(REPORT, plotting_missing_message());
      return EXIT_USAGE;
    }
  }
  std::vector<std::string> texts;
  // texts[i] is the content of records[i]. One unreadable file ends the command, so both lists
  // keep the same length and order for the merge.
  for (const std::string& record : records) {
    try {
      texts.push_back(skorrel::platform::read_file(skorrel::platform::path_from_utf8(record)));
    } catch (const std::exception& error) {
      fail(REPORT, error.what());
      return EXIT_USAGE;
    }
  }
  // The first record alone decides which kind the whole set is handled as.
  if (!texts.empty() && is_hunt_record(texts.front())) return hunt_report(records, texts, command_line, python);
  MergedRecords merged;
  try {
    merged = merge_records(records, texts, command_line.skip_bad_lines ? BadLines::skip : BadLines::refuse);
  } catch (const ExploreError& error) {
    fail(REPORT, error.what());
    return EXIT_USAGE;
  }
  for (const std::string& skipped : merged.skipped) err(warning_line(REPORT, skipped + "; skipped"));
  merged.options.quiet = quiet;
  // The timelines the records hold, unless the violations are explained anew.
  std::vector<Explanation> explanations = merged.explanations;
  // Fresh explanations replace the recorded ones entirely, in the report text as well as in the
  // timeline plot.
  if (command_line.explain) {
    const std::optional<std::vector<Explanation>> explained = explain_records(merged, command_line);
    if (!explained) return EXIT_USAGE;
    explanations = *explained;
  }
  const Completeness whole = completeness(merged);
  // Rows and delays follow from the hook delay plan and the seed alone, so the merged options are
  // enough to rebuild the table's buckets.
  const Schedule schedule(merged.options.hook_delay, merged.options.seed);
  const FinalReport end = final_report(merged.results, schedule, merged.options, merged.context, merged.elapsed_s,
                                       whole.line, explanations);
  Output output;
  if (!output.write(start_line(merged.options) + end.text)) {
    fail(REPORT, output.failure().value_or("standard output cannot be written"));
    return EXIT_VIOLATION;
  }
  if (plot) {
    try {
      draw_plot(*python, end.rows, plot_title(merged.options), *plot, plot_dimensions(merged.options));
    } catch (const std::exception& error) {
      fail(REPORT, "--plot: " + std::string(error.what()));
      return EXIT_FILE_LOST;
    }
  }
  if (command_line.timeline_plot && !draw_timelines(*python, explanations, *command_line.timeline_plot, REPORT)) {
    return EXIT_FILE_LOST;
  }
  if (!end.clean) return EXIT_VIOLATION;
  return whole.complete || command_line.partial ? EXIT_CLEAN : EXIT_INCOMPLETE;
}

}  // namespace skorrel::explore
