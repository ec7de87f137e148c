/*
 * Turns the arguments of an exploration, and those of `report`, into values the rest of the
 * program can run on. Both entry points work alike: options are bound to variables through CLI11,
 * the parse checks each text on its own, and what depends on several options is looked at
 * afterwards. A refusal is handed back as a usage_error action with its text, so the caller prints
 * and exits. The small parsers for --settle and --shard stand apart from the command line, and the
 * count of a slice's trials is what tells an empty slice from a usable one.
 */
#include "explore/options.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <limits>
#include <optional>
#include <utility>
#include <stdexcept>

#include <CLI/CLI.hpp>

#include "explore/cli_checks.h"
#include "explore/explain.h"
#include "explore/fault_trace.h"
#include "explore/plot.h"
#include "text/number.h"

namespace skorrel::explore {
namespace {

// --explain [N] and --timeline-plot FILE, of a run and of `report` alike.
// Returns --explain, which other options may need.
CLI::Option* add_explain_options(CLI::App& app, std::optional<unsigned>& explain, std::optional<std::string>& picture) {
  // Three cases come out of `explain`: it stays empty without --explain, holds N when a number
  // follows, and holds EXPLAIN_DEFAULT for a bare --explain. The last works because expected(0, 1)
  // lets the value be left out and CLI11 then takes default_str as the value; dropping default_str
  // would change more than the help text.
  CLI::Option* explaining = app.add_option("--explain", explain,
                 "After the trials, run the first violation of each kind again (at most N of them) with every "
                 "process traced, until a run shows the same fate, and show its timeline (Linux, strace) [" +
                     std::to_string(EXPLAIN_DEFAULT) + "]")
      ->expected(0, 1)
      ->default_str(std::to_string(EXPLAIN_DEFAULT))
      ->check(decimal(1, MAX_EXPLAINED));
  app.add_option("--timeline-plot", picture,
                 "With --explain: draw each timeline into this .png or .svg file, named with the trial's number")
      ->check(plot_file_name())
      ->needs(explaining);
  return explaining;
}

}  // namespace

// Takes three forms: "ready" waits with the limit of Settle::ready(), "ready=250" waits at most
// 250 ms, and "250" is a plain pause of 250 ms. Throws ExploreError on anything else, or above
// MAX_SETTLE_MS. It serves twice for --settle, as the validator and then as the conversion, so
// both agree on what is valid.
Settle parse_settle(std::string_view text) {
  // Captures the whole text so that the error quotes what the user typed, "ready=" included, and
  // not just the digits that failed.
  const auto milliseconds_of = [&](std::string_view digits) {
    const text::ParsedNumber parsed = text::parse_unsigned(digits, MAX_SETTLE_MS);
    if (!parsed.ok()) {
      throw ExploreError("'" + std::string(text) + "' is neither 'ready', 'ready=MS' nor whole milliseconds from 0 to " +
                         std::to_string(MAX_SETTLE_MS));
    }
    // The value is at most MAX_SETTLE_MS here, since anything larger was refused above.
    return std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(parsed.value));
  };
  // The exact word has to be tested before the plain number, which would refuse it; "ready=" is
  // then cut off by its six characters.
  if (text == "ready") return Settle::ready();
  if (text.starts_with("ready=")) return Settle::ready(milliseconds_of(text.substr(6)));
  return Settle::pause(milliseconds_of(text));
}

// Reads I/N, split at the first slash, and accepts it only when 1 <= I <= N: "2/4" gives shard 2
// and count 4, while "0/4" and "5/4" are refused. Both outputs are written only once everything
// has passed, so after a false they still hold what the caller had in them.
bool parse_shard(const std::string& text, unsigned& shard, unsigned& count) {
  const std::size_t slash = text.find('/');
  if (slash == std::string::npos) return false;
  const text::ParsedNumber index = text::parse_unsigned(text.substr(0, slash), MAX_SHARDS);
  const text::ParsedNumber total = text::parse_unsigned(text.substr(slash + 1), MAX_SHARDS);
  if (!index.ok() || !total.ok() || index.value < 1 || index.value > total.value) return false;
  shard = static_cast<unsigned>(index.value);
  count = static_cast<unsigned>(total.value);
  return true;
}

// Counts the numbers I, I+N, I+2N and so on that do not go past the number of trials. With 10
// trials, slice 2 of 4 has (10 - 2) / 4 + 1 = 3 of them (2, 6, 10) and slice 3 of 4 has (10 - 3) /
// 4 + 1 = 2 (3, 7). A slice whose index exceeds the trials has none, and must be answered first
// because the subtraction would go below zero.
std::uint64_t shard_trials(const Options& options) {
  if (options.shard > options.trials) return 0;
  return (options.trials - options.shard) / options.shard_count + 1;
}

// Defaults go into the options first, so that an option left out keeps them and the help can show
// them. After the parse come the conversions, then the checks across options, and the first
// refusal found is the one reported. The slice has to be settled before the seed and the slice's
// trial count are checked, as both depend on it.
CommandLine parse_command_line(const std::vector<std::string>& args, const Defaults& defaults) {
  CommandLine result;
  Options& options = result.options;
  // At least one job, even when the processor count is given as 0; 8 processors give 16.
  options.jobs = std::max(1u, 2 * defaults.processors);
  options.seed = defaults.seed;
  options.product = defaults.product;

  CLI::App app{
      "Runs the delivery race of skorrel many times across its timing window and shows how the message was "
      "delivered at each point.",
      "skorrel-explore"};
  app.get_formatter()->column_width(30);
  app.footer("skorrel-explore report RECORD... prints the end of the exploration that records make up (see "
             "skorrel-explore report --help). skorrel-explore hunt finds the product's delivery faults with no "
             "hint of where they are (see skorrel-explore hunt --help).");
  // The defaults are turned into text because these options are bound as text: the help shows them
  // in the form a user would type, and an option left out goes through the same conversion below
  // as one given. CLI11 keeps references to these locals, so they must live until the parse is
  // over.
  std::string hook_delay = options.hook_delay.text();
  std::string settle = options.settle.text();
  std::optional<double> duration;
  app.add_option("--trials", options.trials, "Trials to run")
      ->check(decimal(1, MAX_TRIALS))
      ->capture_default_str();
  app.add_option("--duration", duration, "Stop after this many seconds, if the trials have not run out before")
      ->check(finite_seconds());
  app.add_flag("--until-violation", options.until_violation, "Stop at the first violation (see --expect)");
  app.add_option("--jobs", options.jobs, "Trials running at once, each in its own home [twice the processors]")
      ->check(decimal(1, MAX_JOBS));
  // The validator runs the same parser that converts the text after the parse, so a bad plan is
  // refused as a usage error of this option.
  app.add_option("--hook-delay", hook_delay, "Milliseconds from the send to the hook check: MS, A..B (uniform) or A..B/STEP (grid)")
      ->check(parsed_by(parse_delay_plan, "DELAYS"))
      ->capture_default_str();
  app.add_option("--pulse-interval", options.pulse_interval_ms, "The listener's --pulse-interval, in ms")
      ->check(decimal(1, MAX_PULSE_MS))
      ->capture_default_str();
  app.add_option("--settle", settle,
                 "After the listener starts: a pause in ms, or 'ready' (until its info.json is readable, at most " +
                     std::to_string(Settle::ready().time.count()) + " ms, or MS with ready=MS)")
      ->check(parsed_by(parse_settle, "MS|ready|ready=MS"))
      ->capture_default_str();
  // Taken as text: CLI11 reads "-1" into an unsigned number as its wrapped value.
  std::optional<std::string> seed;
  app.add_option("--seed", seed, "Seed of the schedule of delays, 0 to 2^64-1 [a fresh one, printed]")
      ->check(decimal(0, std::numeric_limits<std::uint64_t>::max()));
  app.add_option("--morv", options.product, "The morv executable to explore [the one skorrel was built with]");
  app.add_option("--record", options.record, "Write one JSON object per trial to this file (JSON lines)");
  app.add_option("--plot", options.plot, "Draw the outcomes and latencies per hook delay into this .png or .svg file")
      ->check(plot_file_name());
  app.add_flag("--quiet", options.quiet, "No progress line and no table: the violations, failures and a summary only");
  std::vector<std::string> faults;
  // One value per --fault, with all repetitions kept in order. Without expected(1) an option bound
  // to a vector would also take the arguments that follow its value.
  app.add_option("--fault", faults,
                 "Inject a fault into the product's system calls (Linux, strace): "
                 "ROLE:SYSCALLS:ACTION[@N][/path=PATH], ROLE " + role_forms() + ", ACTION " + action_forms() +
                     ", @N the Nth call only, PATH the calls on that file of the agent's folder only; repeatable")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->check(parsed_by(parse_fault, "ROLE:SYSCALLS:ACTION[@N][/path=PATH]"));
  std::string expect(guarantee_name(options.expect));
  app.add_option("--expect", expect,
                 "The guarantee whose breaches are violations: exactly-once, at-most-once (a lost message is "
                 "tolerated) or at-least-once (a duplicated one is)")
      ->check(CLI::IsMember({"exactly-once", "at-most-once", "at-least-once"}))
      ->capture_default_str();
  std::string cpu = "any";
  app.add_option("--cpu", cpu, "Processors of the product's processes: any, or one (all on one processor)")
      ->check(CLI::IsMember({"any", "one"}))
      ->capture_default_str();
  app.add_option("--hogs", options.hogs, "Busy threads kept running beside the trials")
      ->check(decimal(0, MAX_HOGS))
      ->capture_default_str();
  app.add_option("--messages", options.plan.messages, "Messages per trial")
      ->check(decimal(1, MAX_MESSAGES))
      ->capture_default_str();
  app.add_option("--senders", options.plan.senders,
                 "Send processes at once per trial, sharing the messages out, each sending its share one after "
                 "the other")
      ->check(decimal(1, MAX_SENDERS))
      ->capture_default_str();
  app.add_option("--hook-checks", options.plan.hook_checks,
                 "Hook checks per trial: the first the hook delay after the first send's end, each next one the "
                 "hook delay after the one before")
      ->check(decimal(1, MAX_HOOK_CHECKS))
      ->capture_default_str();
  std::optional<std::string> shard;
  // Kept so that --shards can exclude it: both set the same two fields.
  CLI::Option* shard_option =
      app.add_option("--shard", shard,
                     "Run only slice I of N of the trials, I from 1 (N runs with the same --seed and options run, "
                     "together, the trials of one run): I/N")
          ->check(shard_text());
  std::optional<unsigned> shards;
  app.add_option("--shards", shards,
                 "As --shard, with I taken from JOB_COMPLETION_INDEX (a Kubernetes Indexed Job's index, from 0)")
      ->check(decimal(1, MAX_SHARDS))
      ->excludes(shard_option);
  // Left empty unless given, because its default depends on --pulse-interval, which is known only
  // after the parse. A given 0 is therefore told apart from no option.
  std::optional<unsigned> linger;
  app.add_option("--linger", linger,
                 "After the last message expected is seen, ms more of every output gathered before the stop, so "
                 "that a late copy counts [three pulse intervals, at least " +
                     std::to_string(LINGER_FLOOR.count()) + "]")
      ->check(decimal(0, MAX_LINGER_MS));
  // From a tenth of a second to one hour.
  app.add_option("--deadline", options.deadline_ms, "Hard deadline of one trial, in ms; its children are then ended")
      ->check(decimal(100, 3'600'000))
      ->capture_default_str();
  add_explain_options(app, options.explain, options.timeline_plot);

  // True means that the action and text are already filled in and nothing is left to run; the
  // bound variables are not to be used then.
  if (parsed_or_answered(app, args, result.action, result.text)) return result;
  // Covers the options that name a file. A text that comes back becomes the usage error as it
  // stands.
  if (const std::optional<std::string> taken = option_taken_for_file(app, {{"--record", options.record},
                                                                            {"--plot", options.plot},
                                                                            {"--timeline-plot", options.timeline_plot},
                                                                            {"--morv", options.product}})) {
    result.action = CommandLine::Action::usage_error;
    result.text = *taken;
    return result;
  }
  // Each checked by its validator already.
  options.hook_delay = parse_delay_plan(hook_delay);
  options.settle = parse_settle(settle);
  for (const std::string& text : faults) options.faults.push_back(parse_fault(text));
  // Looks at the faults together, which the validator of a single --fault cannot do. The exception
  // is caught here so that a clash ends as a usage error like the others.
  try {
    check_fault_overlaps(options.faults);
  } catch (const ExploreError& error) {
    result.action = CommandLine::Action::usage_error;
    result.text = std::string("--fault: ") + error.what();
    return result;
  }
  options.duration_s = duration;
  options.linger = linger ? std::chrono::milliseconds(*linger) : default_linger(options.pulse_interval_ms);
  // Equal numbers are accepted, each sender then having one message; 3 senders for 2 messages
  // would leave one with nothing to send. The check uses the final values, so it also holds when
  // only one of the two options was given.
  if (options.plan.senders > options.plan.messages) {
    result.action = CommandLine::Action::usage_error;
    result.text = "--senders: " + std::to_string(options.plan.senders) + " senders for " +
                  std::to_string(options.plan.messages) + " messages: at most one sender per message";
    return result;
  }
  // The result is not looked at because shard_text() has already checked the text.
  if (shard) parse_shard(*shard, options.shard, options.shard_count);
  if (shards) {
    const std::string index = defaults.job_completion_index.value_or("");
    // The highest index is one below the number of slices. --shards is at least 1 by its check, so
    // the subtraction cannot wrap. An unset variable is refused below on its own account, whatever
    // this parse gave.
    const text::ParsedNumber parsed = text::parse_unsigned(index, *shards - 1);
    if (!defaults.job_completion_index || !parsed.ok()) {
      result.action = CommandLine::Action::usage_error;
      result.text = "--shards: JOB_COMPLETION_INDEX must be a whole number from 0 to " + std::to_string(*shards - 1) +
                    (defaults.job_completion_index ? ", not '" + index + "'" : ", and it is not set");
      return result;
    }
    // The job's index counts from 0 and slices count from 1: with --shards 4, index 3 becomes
    // slice 4 of 4.
    options.shard = static_cast<unsigned>(parsed.value) + 1;
    options.shard_count = *shards;
  }
  options.expect = guarantee_named(expect).value_or(Guarantee::exactly_once);
  options.one_cpu = cpu == "one";
  options.seed_given = seed.has_value();
  // Each slice runs on its own, so a fresh seed would give each a different schedule. One slice of
  // one is a whole run and needs no seed. The message names whichever of the two options was used.
  if (options.shard_count > 1 && !seed) {
    result.action = CommandLine::Action::usage_error;
    result.text = std::string(shards ? "--shards" : "--shard") +
                  ": needs --seed, the same in every slice, so that the slices share one schedule";
    return result;
  }
  // Parsed without a limit, as the option's check has already bounded it. Without --seed the one
  // from the defaults stays.
  if (seed) options.seed = text::parse_unsigned(*seed).value;
  // With 3 trials, slice 4 of 5 ends here. An unsliced run cannot, since --trials is at least 1.
  if (shard_trials(options) == 0) {
    // A run of no trials would end clean, having looked at nothing.
    result.action = CommandLine::Action::usage_error;
    result.text = "--shard: slice " + std::to_string(options.shard) + " of " + std::to_string(options.shard_count) +
                  " holds no trial of " + std::to_string(options.trials);
  } else if (options.plot && options.record && same_file(*options.plot, *options.record)) {
    result.action = CommandLine::Action::usage_error;
    result.text = "--record and --plot: both name '" + *options.record + "'; the picture would replace the record";
  } else if (options.product.empty()) {
    // Also reached without --morv, when the default path is empty.
    result.action = CommandLine::Action::usage_error;
    result.text = "--morv: the path is empty";
  }
  return result;
}

// The counterpart of parse_command_line for `report`. It needs no conversions afterwards, because
// the options bind straight to the result's fields, and it opens no record itself.
ReportCommandLine parse_report_command_line(const std::vector<std::string>& args) {
  ReportCommandLine result;
  CLI::App app{"Prints the table, the violations and the summary of the exploration whose records (--record) are "
               "given: one whole run's, or the slices of one (--shard), as one run would have printed them.",
               "skorrel-explore report"};
  app.get_formatter()->column_width(30);
  app.add_option("records", result.records, "The records to merge")->required();
  app.add_option("--plot", result.plot, "Draw the outcomes into this .png or .svg file")->check(plot_file_name());
  app.add_flag("--quiet", result.quiet, "No table: the violations, failures and the summary only");
  app.add_flag("--partial", result.partial,
               "Records that lack trials of their exploration (a slice missing, cut short or interrupted) are no "
               "error: the line that says what is missing stays, the exit status is the trials'");
  // The returned option is what makes --morv below depend on --explain: only running violations
  // again needs an executable, so --morv alone is refused.
  CLI::Option* explaining = add_explain_options(app, result.explain, result.timeline_plot);
  app.add_option("--morv", result.product, "With --explain: the morv executable to run [the one the records name]")
      ->needs(explaining);
  app.add_flag("--skip-bad-lines", result.skip_bad_lines,
               "Skip a line that cannot be read (cut short, not JSON, a value out of range) with a warning, and "
               "count its trial as missing");
  if (parsed_or_answered(app, args, result.action, result.text)) return result;
  // As for a run, but without --record, which `report` does not have.
  if (const std::optional<std::string> taken = option_taken_for_file(app, {{"--plot", result.plot},
                                                                            {"--timeline-plot", result.timeline_plot},
                                                                            {"--morv", result.product}})) {
    result.action = CommandLine::Action::usage_error;
    result.text = *taken;
    return result;
  }
  return result;
}

}  // namespace skorrel::explore
