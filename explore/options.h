#pragma once
// The explorer's command line.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "explore/delay_plan.h"
#include "explore/fault.h"
#include "explore/outcome.h"
#include "explore/trial.h"
#include "race/scenario.h"

namespace skorrel::explore {

struct Options {
  std::uint64_t trials = 200;
  std::optional<double> duration_s;
  bool until_violation = false;
  unsigned jobs = 2;
  DelayPlan hook_delay{DelayPlan::Kind::grid, 0, 100, 10};
  unsigned pulse_interval_ms = RaceTiming{}.pulse_interval_ms;
  Settle settle = Settle::ready();
  std::uint64_t seed = 0;
  std::string product;
  std::optional<std::string> record;
  std::optional<std::string> plot;
  bool quiet = false;
  unsigned deadline_ms = static_cast<unsigned>(DEFAULT_TRIAL_DEADLINE.count());
  std::vector<Fault> faults;
  Guarantee expect = Guarantee::exactly_once;
  // CPU contention: every product process on one processor, and busy threads beside the trials.
  bool one_cpu = false;
  unsigned hogs = 0;
  // This run's slice of the trials: those whose number n has (n - 1) % shard_count equal to
  // shard - 1. The schedule is the seed's, so the slices of one seed together are one run.
  // Messages per trial, the send processes that share them out, and the hook checks.
  RacePlan plan{};
  // Every output gathered for this long more once the messages have been seen.
  std::chrono::milliseconds linger = default_linger(RaceTiming{}.pulse_interval_ms);
  unsigned shard = 1;
  unsigned shard_count = 1;
  bool seed_given = false;
  // The version of the strace that injects them, once checked.
  std::string tracer_version;
  // --explain: the first violation of each kind, at most this many, run again traced for
  // its timeline; --timeline-plot: the picture of each timeline.
  std::optional<unsigned> explain;
  std::optional<std::string> timeline_plot;
};

struct CommandLine {
  enum class Action { run, help, usage_error };
  Action action = Action::run;
  Options options;
  // The help text, or the one-line complaint of a usage error.
  std::string text;
};

// What the defaults depend on: the processors (--jobs is twice as many), a fresh seed and
// the product this program was built with.
struct Defaults {
  unsigned processors = 1;
  std::uint64_t seed = 0;
  std::string product;
  // JOB_COMPLETION_INDEX, the index (from 0) of a Kubernetes Indexed Job's pod, for --shards.
  std::optional<std::string> job_completion_index;
};

// "ready" (at most DEFAULT_SETTLE), "ready=MS" or a pause of MS, as --settle and the
// record write it. Throws ExploreError.
Settle parse_settle(std::string_view text);

// "I/N" with 1 <= I <= N <= 100000, as --shard takes it and a record writes it: I and N, or
// false.
bool parse_shard(const std::string& text, unsigned& shard, unsigned& count);

// The trials of `options`' slice: how many of 1..trials fall into it.
std::uint64_t shard_trials(const Options& options);

// The number of the `k`-th trial (from 1) of `options`' slice.
inline std::uint64_t shard_trial_number(const Options& options, std::uint64_t k) {
  return (k - 1) * options.shard_count + options.shard;
}

// `skorrel-explore report [--plot FILE] [--quiet] [--partial] [--skip-bad-lines] [--explain [N]]
// [--timeline-plot FILE] [--morv PATH] RECORD...`.
struct ReportCommandLine {
  CommandLine::Action action = CommandLine::Action::run;
  std::vector<std::string> records;
  std::optional<std::string> plot;
  bool quiet = false;
  // Records that lack trials of their exploration are no error; lines that cannot be read are
  // skipped with a warning.
  bool partial = false;
  bool skip_bad_lines = false;
  // The violations of the records explained, as a run's --explain does, against the product
  // the records name or --morv.
  std::optional<unsigned> explain;
  std::optional<std::string> timeline_plot;
  std::optional<std::string> product;
  std::string text;  // the help, or the one-line complaint
};

// `args` after "report".
ReportCommandLine parse_report_command_line(const std::vector<std::string>& args);

// `args` without the program name.
CommandLine parse_command_line(const std::vector<std::string>& args, const Defaults& defaults);

}  // namespace skorrel::explore
