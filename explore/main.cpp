// skorrel-explore: the delivery race of skorrel, run many times across its timing window.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "explore/command_common.h"
#include "explore/cpu_hogs.h"
#include "explore/error.h"
#include "explore/explain.h"
#include "explore/hunt_command.h"
#include "explore/exploration.h"
#include "explore/options.h"
#include "explore/plot.h"
#include "explore/preflight.h"
#include "explore/tracer_check.h"
#include "explore/record.h"
#include "explore/report.h"
#include "explore/report_command.h"
#include "explore/schedule.h"
#include "explore/stats.h"
#include "platform/arguments.h"
#include "platform/child_reaper.h"
#include "platform/cleanup_registry.h"
#include "platform/console.h"
#include "platform/environment.h"
#include "platform/file_io.h"
#include "platform/heap.h"
#include "platform/interrupt.h"
#include "platform/os_error.h"
#include "platform/standard_streams.h"
#include "platform/system_info.h"
#include "race/product_exe.h"

namespace {

using namespace skorrel::explore;

std::uint64_t fresh_seed() {
  std::random_device device;
  return (std::uint64_t{device()} << 32) ^ device() ^
         static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
}

// Everything one run prints at its end, once: from the main thread when the trials are
// done, or from an interrupt's clean-up, whichever comes first.
class Ending {
 public:
  Ending(const Options& options, const Schedule& schedule, Exploration& exploration, Output& output,
         ReproductionContext context)
      : options_(options), schedule_(schedule), exploration_(exploration), output_(output), context_(std::move(context)) {}

  // The exit status, or nothing when the other caller has printed the end already.
  std::optional<int> print() {
    const std::lock_guard lock(mutex_);
    if (printed_) return std::nullopt;
    printed_ = true;
    const std::vector<TrialResult> results = exploration_.results();
    std::string text;
    if (exploration_.interrupted()) text += "\ninterrupted after " + std::to_string(results.size()) + " trials\n";
    const FinalReport report =
        final_report(results, schedule_, options_, context_, exploration_.elapsed_s(), "", explanations_);
    text += report.text;
    rows_ = report.rows;
    // Nobody reads a table that could not be written: not a clean run, whatever it found.
    if (!output_.write(text)) return EXIT_VIOLATION;
    return report.clean ? EXIT_CLEAN : EXIT_VIOLATION;
  }

  const std::vector<TableRow>& rows() const { return rows_; }

  // The explained violations, listed with their timelines.
  void add(const Explanation& explanation) {
    const std::lock_guard lock(mutex_);
    explanations_.push_back(explanation);
  }
  std::vector<Explanation> explanations() {
    const std::lock_guard lock(mutex_);
    return explanations_;
  }

 private:
  const Options& options_;
  const Schedule& schedule_;
  Exploration& exploration_;
  Output& output_;
  ReproductionContext context_;
  std::mutex mutex_;
  bool printed_ = false;
  std::vector<TableRow> rows_;  // the table, for the plot
  std::vector<Explanation> explanations_;
};

// One exploration and what prints its end. An interrupt's clean-up reaches it from a thread of
// its own at any time until the process ends, so it is shared with the clean-up and lives
// as long as the process.
struct Run {
  Run(Options chosen, std::unique_ptr<RecordFile> record_file, ReproductionContext context)
      : options(std::move(chosen)),
        schedule(options.hook_delay, options.seed),
        record(std::move(record_file)),
        exploration(options, schedule, [this](const TrialResult& result) { write_record(result); }),
        ending(options, schedule, exploration, output, std::move(context)) {}

  // Called under the exploration's lock, one trial at a time.
  // A record that cannot be written stops the run: no trial is started whose record would be
  // lost, and the end says why the run failed.
  void write_record(const TrialResult& result) {
    const std::lock_guard lock(record_mutex);
    if (!record || record_failure) return;
    try {
      record->write(result);
    } catch (const std::exception& error) {
      record_failure = error.what();
      exploration.stop();
    }
  }

  // The record's closing line, once: from the main thread when the trials have ended, or from
  // an interrupt's clean-up, whichever comes first. Either way no trial is recorded any more.
  // A record that lost a line gets none: it is cut short, and `report` says so.
  void close_record() {
    // Asked before the record's lock is taken: a trial is recorded under the exploration's
    // lock, which then takes the record's.
    const RunEnd end = exploration.end();
    const std::lock_guard lock(record_mutex);
    if (!record || record_failure || record_closed) return;
    record_closed = true;
    try {
      record->close(end);
    } catch (const std::exception& error) {
      record_failure = error.what();
      closing_lost = true;
    }
  }

  // An explained violation's line, before the closing line; like a trial's, a line that
  // cannot be written stops the run.
  void write_explanation(const Explanation& explanation) {
    const std::lock_guard lock(record_mutex);
    if (!record || record_failure || record_closed) return;
    try {
      record->write(explanation);
    } catch (const std::exception& error) {
      record_failure = error.what();
    }
  }

  // Why the record is not whole, in words that follow "--record: ", or nothing.
  std::optional<std::string> record_problem() {
    const std::lock_guard lock(record_mutex);
    if (!record_failure) return std::nullopt;
    return *record_failure + (closing_lost ? "; the record holds every trial, but not its closing line"
                                           : "; the run stopped, and the record holds the trials before");
  }

  // The interrupt's clean-up: no new trials, the record closed, the running ones' children
  // ended and homes removed, then what was done so far; the process then dies by the signal.
  // The closing line comes first: a second interrupt during the clean-up ends the process at
  // once.
  void interrupt() {
    exploration.stop_for_interrupt();
    close_record();
    skorrel::platform::CleanupRegistry::process().clean_up();
    // The trees ended above hand over what had left them: ended too, with anything else
    // that no trial owns any more.
    skorrel::platform::end_unowned_children();
    ending.print();
  }

  const Options options;
  const Schedule schedule;
  std::mutex record_mutex;
  std::unique_ptr<RecordFile> record;
  std::optional<std::string> record_failure;
  bool record_closed = false;
  bool closing_lost = false;
  Output output;
  Exploration exploration;
  Ending ending;
};

// From its creation on, a process that leaves the tree of one of the explorer's children
// (a product's listener that starts something in a session of its own) is handed to the
// explorer when its parent ends, instead of to the system; each trial ends those of its home
// at its end, and whatever of them is left runs until the explorer is done, no longer.
class EscapedProcesses {
 public:
  EscapedProcesses() {
    try {
      skorrel::platform::become_child_reaper();
    } catch (const skorrel::platform::OsError&) {
      // Not worth refusing a run for: such processes then outlive it, as they would without
      // this.
    }
  }
  EscapedProcesses(const EscapedProcesses&) = delete;
  EscapedProcesses& operator=(const EscapedProcesses&) = delete;
  ~EscapedProcesses() { skorrel::platform::end_unowned_children(); }
};

int explore(const std::vector<std::string>& args) {
  if (args.size() > 1 && args[1] == "report") return report_command(std::vector<std::string>(args.begin() + 2, args.end()));
  const EscapedProcesses escaped;
  const std::string program =
      skorrel::platform::program_command(args.empty() ? std::string("skorrel-explore") : args.front());
  if (args.size() > 1 && args[1] == "hunt") return hunt_command(std::vector<std::string>(args.begin() + 2, args.end()), program);
  const Defaults defaults{skorrel::platform::available_parallelism().value_or(1), fresh_seed(),
                          std::string(skorrel::PRODUCT_EXE), skorrel::platform::env_text("JOB_COMPLETION_INDEX")};
  CommandLine command_line =
      parse_command_line(std::vector<std::string>(args.begin() + (args.empty() ? 0 : 1), args.end()), defaults);
  if (const auto status = answered(command_line.action, command_line.text, EXPLORE)) return *status;
  Options& options = command_line.options;

  // Refused before any trial, not after minutes of them.
  if (!options.faults.empty()) {
    const TracerCheck tracer = check_tracer(options.faults);
    if (tracer.problem) {
      fail(EXPLORE, *tracer.problem);
      return EXIT_USAGE;
    }
    options.tracer_version = tracer.version;
  }
  if (options.explain) {
    if (const TracerCheck tracer = check_tracer(options.faults, TracerUse::timeline); tracer.problem) {
      fail(EXPLORE, *tracer.problem);
      return EXIT_USAGE;
    }
  }
  std::optional<std::string> python;
  if (options.plot || options.timeline_plot) {
    python = find_plotting_python();
    if (!python) {
      fail(EXPLORE, plotting_missing_message());
      return EXIT_USAGE;
    }
  }
  if (const std::optional<std::string> problem = preflight_problem(options)) {
    fail(EXPLORE, *problem);
    return EXIT_USAGE;
  }
  ReproductionContext context{program, skorrel::platform::env_text("MORV_FAULT"), options};
  std::unique_ptr<RecordFile> record;
  if (options.record) {
    try {
      record = std::make_unique<RecordFile>(skorrel::platform::path_from_utf8(*options.record),
                                            exploration_description(context));
    } catch (const std::exception& error) {
      fail(EXPLORE, "--record: " + std::string(error.what()));
      return EXIT_USAGE;
    }
  }

  const auto run = std::make_shared<Run>(options, std::move(record), std::move(context));
  try {
    skorrel::platform::end_process_on_interrupt([run] { run->interrupt(); });
  } catch (const skorrel::platform::OsError&) {
    // Interrupts then end the run at once, as they would any program.
  }

  // Output that cannot be written stops the run: no trial is started for a table that no
  // one will read, and the running ones are ended.
  const auto output_failed = [&run] {
    fail(EXPLORE, run->output.failure().value_or("standard output cannot be written"));
    return EXIT_VIOLATION;
  };
  std::optional<CpuHogs> hogs;
  try {
    hogs.emplace(options.hogs);
  } catch (const skorrel::platform::OsError& error) {
    fail(EXPLORE, "--hogs: " + std::string(error.what()));
    return EXIT_USAGE;
  }
  if (!run->output.write(start_line(options))) {
    run->exploration.abandon();
    run->close_record();
    return output_failed();
  }
  ProgressLine progress(!options.quiet && skorrel::platform::stderr_is_terminal());
  run->exploration.run(progress, [&run] { return !run->output.broken(); });
  hogs.reset();
  if (options.explain && !run->exploration.abandoned()) {
    explain_violations(
        run->exploration.results(), options.expect, *options.explain,
        [&progress](const std::string& status) { progress.draw(status); },
        [&run](const Explanation& explanation) {
          run->write_explanation(explanation);
          run->ending.add(explanation);
        });
    progress.clear();
  }
  run->close_record();
  if (run->exploration.abandoned()) return output_failed();
  const std::optional<int> status = run->ending.print();
  if (!status) return EXIT_VIOLATION;  // not reached: only an interrupt prints first, and it ends the process
  if (run->output.failure()) return output_failed();
  if (const std::optional<std::string> problem = run->record_problem()) {
    fail(EXPLORE, "--record: " + *problem);
    return EXIT_FILE_LOST;
  }
  if (options.plot) {
    try {
      draw_plot(*python, run->ending.rows(), plot_title(options), *options.plot, plot_dimensions(options));
    } catch (const std::exception& error) {
      fail(EXPLORE, "--plot: " + std::string(error.what()));
      return EXIT_FILE_LOST;
    }
  }
  if (options.timeline_plot && !draw_timelines(*python, run->ending.explanations(), *options.timeline_plot, EXPLORE)) {
    return EXIT_FILE_LOST;
  }
  return *status;
}

}  // namespace

int main(int argc, char** argv) {
  skorrel::platform::hold_standard_streams();
  // Trials take turns holding a hook check's output of up to 16 MiB, each read by a thread of
  // its own: freed, such a block must go back to the system, or the peak grows trial by trial.
  skorrel::platform::give_back_large_blocks(std::size_t{1} << 20);
  const int status = explore(skorrel::platform::process_arguments(argc, argv));
  // The trial threads have ended; the deadline watch waits on, owned by the interrupt's
  // clean-up, until the exit ends it with the process.
  return status;
}
