/*
 * Turns the arguments of a hunt into HuntOptions, and HuntOptions into the options its trials run
 * with. CLI11 writes simple values straight into the result, while delays, settle, seed, guarantee
 * and share wait in local texts that are converted once the command line is accepted. Checks that
 * span several options come last, on the final values, and the first to fail ends the call. Help
 * and complaints go back to the caller as an action with a text, so the options are meant for use
 * only when the action is to run.
 */
#include "explore/hunt_options.h"

#include <algorithm>
#include <limits>

#include <CLI/CLI.hpp>

#include "explore/cli_checks.h"
#include "explore/fault.h"
#include "explore/trial.h"
#include "text/number.h"

namespace skorrel::explore {
namespace {

constexpr unsigned MAX_PROFILE_TRIALS = 100;
constexpr unsigned MAX_INITIAL_TRIALS = 1000;

}  // namespace

// CLI11 keeps references to the variables bound below and fills them while parsing, so they are
// all declared in this function, beside `app`, and must not move into a narrower scope.
HuntCommandLine parse_hunt_command_line(const std::vector<std::string>& args, const Defaults& defaults) {
  HuntCommandLine result;
  HuntOptions& options = result.options;
  // Two trials per processor, so 4 processors give 8 jobs; a count of 0 still gives 1.
  options.jobs = std::max(1u, 2 * defaults.processors);
  options.seed = defaults.seed;
  options.product = defaults.product;

  CLI::App app{"Hunts the product's delivery faults with no hint of where they are (Linux, strace): profiles a few "
               "clean trials, puts delays, kills and errors on every system call that touches the product's state "
               "while a message is in flight, spends the trials where the outcomes change, shrinks each violation "
               "to its fewest faults and confirms it.",
               "skorrel-explore hunt"};
  app.get_formatter()->column_width(30);
  // Starts as the default plan's own text, so the help can show it and an omitted option is parsed
  // back from it further down.
  std::string hook_delay = options.hook_delay.text();
  // These four are optional so that an omitted option can be told from one given with its default
  // value.
  std::optional<std::string> settle;
  std::optional<double> duration;
  std::optional<std::string> seed;
  std::optional<std::string> shard;
  // capture_default_str takes the variable's value at this very call for the help, so a default
  // must be set before its option is added.
  app.add_option("--trials", options.trials,
                 "Trials of the search (the profile, the shrinks and the confirmations come on top)")
      ->check(decimal(1, MAX_TRIALS))
      ->capture_default_str();
  app.add_option("--duration", duration, "Stop the search after this many seconds, if its trials have not run out")
      ->check(finite_seconds());
  app.add_flag("--until-violation", options.until_violation,
               "Stop the search at the first violation (see --expect), which is then shrunk and confirmed");
  // Has no captured default, since the number depends on the machine; the help describes it in
  // brackets instead.
  app.add_option("--jobs", options.jobs, "Trials running at once, each in its own home [twice the processors]")
      ->check(decimal(1, MAX_JOBS));
  app.add_option("--hook-delay", hook_delay,
                 "Milliseconds from the send to the hook check, drawn for each trial: MS, A..B or A..B/STEP")
      ->check(parsed_by(parse_delay_plan, "DELAYS"))
      ->capture_default_str();
  std::string pulse_interval = options.pulse_interval.text();
  app.add_option("--pulse-interval", pulse_interval,
                 "The listener's --pulse-interval in ms, drawn for each trial: MS, A..B or A..B/STEP")
      ->check(parsed_by(
          [](const std::string& text) {
            // Looks at the first point alone, taking it as the shortest, as trial_options does.
            // 0..100/50 is therefore refused because of its 0, although 50 and 100 would do.
            if (parse_delay_plan(text).points().front() == 0) throw ExploreError("'" + text + "': a pulse of 0 ms");
          },
          "PULSES"))
      ->capture_default_str();
  app.add_option("--settle", settle,
                 "After the listener starts: a pause in ms, 'ready' or 'ready=MS' [until ready, at most what fits "
                 "the product's start-up as the profile measured it]")
      ->check(parsed_by(parse_settle, "MS|ready|ready=MS"));
  app.add_option("--seed", seed, "Seed of every draw, 0 to 2^64-1 [a fresh one, printed]")
      ->check(decimal(0, std::numeric_limits<std::uint64_t>::max()));
  app.add_option("--morv", options.product, "The morv executable to hunt in [the one skorrel was built with]");
  app.add_option("--record", options.record,
                 "Write one JSON object per trial to this file (JSON lines), with its fault point; report reads it");
  app.add_option("--plot", options.plot, "Draw the heat map of the fault points against the actions into this .png or .svg file")
      ->check(plot_file_name());
  app.add_flag("--quiet", options.quiet, "No progress line and no fault point table");
  std::string expect(guarantee_name(options.expect));
  app.add_option("--expect", expect,
                 "The guarantee whose breaches are violations: exactly-once (what a kill does is then shown in the "
                 "guarantee map only), at-most-once or at-least-once (a kill that breaks it is a violation)")
      ->check(CLI::IsMember({"exactly-once", "at-most-once", "at-least-once"}))
      ->capture_default_str();
  app.add_option("--messages", options.plan.messages, "Messages per trial")
      ->check(decimal(1, MAX_MESSAGES))
      ->capture_default_str();
  app.add_option("--senders", options.plan.senders, "Send processes at once per trial, sharing the messages out")
      ->check(decimal(1, MAX_SENDERS))
      ->capture_default_str();
  // The name may be omitted: expected(0, 1) lets --errors stand alone, and CLI11 then uses
  // default_str, EIO, as its value. Without --errors the field stays empty at this point.
  app.add_option("--errors", options.errors,
                 "Inject errors too: this errno name into every call tried [" + std::string(HUNT_DEFAULT_ERROR) + "]")
      ->expected(0, 1)
      ->default_str(HUNT_DEFAULT_ERROR)
      ->check(parsed_by([](const std::string& name) { parse_fault_action("error=" + name); }, "ERRNO"));
  // The default set, which --actions replaces rather than extends: "--actions kill" turns delays
  // off.
  std::vector<std::string> actions{"delay", "kill"};
  app.add_option("--actions", actions,
                 "What is tried at each place: delay (on entry and on return), kill, error (as --errors); "
                 "comma-separated")
      ->delimiter(',')
      ->check(CLI::IsMember({"delay", "kill", "error"}))
      ->capture_default_str();
  app.add_option("--profile-trials", options.profile_trials, "Clean trials traced for the profile")
      ->check(decimal(1, MAX_PROFILE_TRIALS))
      ->capture_default_str();
  app.add_option("--initial-trials", options.initial_trials, "Trials every fault point gets before the search chooses")
      ->check(decimal(1, MAX_INITIAL_TRIALS))
      ->capture_default_str();
  app.add_option("--deadline", options.deadline_ms, "Hard deadline of one trial, in ms; its children are then ended")
      ->check(decimal(100, 3'600'000))
      ->capture_default_str();
  app.add_option("--shard", shard,
                 "Hunt only share I of N of the fault points, I from 1 (N hunts with the same --seed and options "
                 "hunt, together, all of them; report merges their records): I/N")
      ->check(shard_text());

  // Help or a complaint is already in the result here. Going on would convert texts that the
  // checks may not have passed.
  if (parsed_or_answered(app, args, result.action, result.text)) return result;
  if (const std::optional<std::string> taken = option_taken_for_file(
          app, {{"--record", options.record}, {"--plot", options.plot}, {"--morv", options.product}})) {
    result.action = CommandLine::Action::usage_error;
    result.text = *taken;
    return result;
  }
  options.delays = std::find(actions.begin(), actions.end(), "delay") != actions.end();
  options.kills = std::find(actions.begin(), actions.end(), "kill") != actions.end();
  // Fills in the default error only when --errors gave none. The reverse does not hold: --errors
  // keeps its effect even when `actions` does not name error.
  if (!options.errors && std::find(actions.begin(), actions.end(), "error") != actions.end()) {
    options.errors = HUNT_DEFAULT_ERROR;
  }
  // No error is handled from here to the share, because the options' checks have already tried
  // these texts with the same parsers.
  options.hook_delay = parse_delay_plan(hook_delay);
  options.pulse_interval = parse_delay_plan(pulse_interval);
  if (settle) options.settle = parse_settle(*settle);
  options.duration_s = duration;
  // IsMember has let through only the three names listed; exactly_once stands in should
  // guarantee_named not know one of them.
  options.expect = guarantee_named(expect).value_or(Guarantee::exactly_once);
  // Kept apart from the value, because options.seed already holds the caller's default and cannot
  // show whether one was typed.
  options.seed_given = seed.has_value();
  if (seed) options.seed = text::parse_unsigned(*seed).value;
  if (shard) parse_shard(*shard, options.shard, options.shard_count);
  // Returns a copy of the result with the options left as parsed, so the caller has to look at the
  // action first.
  const auto refuse = [&](std::string text) {
    result.action = CommandLine::Action::usage_error;
    result.text = std::move(text);
    return result;
  };
  // Equal numbers pass: 3 senders for 3 messages send one each, while a fourth would have none to
  // send.
  if (options.plan.senders > options.plan.messages) {
    return refuse("--senders: " + std::to_string(options.plan.senders) + " senders for " +
                  std::to_string(options.plan.messages) + " messages: at most one sender per message");
  }
  // Each share would otherwise run with its own default seed. merge_hunt_records also compares the
  // seeds, as part of the description, and refuses records that differ. A share of 1/1 is the
  // whole hunt and needs none.
  if (options.shard_count > 1 && !seed) {
    return refuse("--shard: needs --seed, the same in every share, so that the shares split one hunt");
  }
  if (options.plot && options.record && same_file(*options.plot, *options.record)) {
    return refuse("--record and --plot: both name '" + *options.record + "'; the picture would replace the record");
  }
  // Checked on the final value, so it covers an empty default from the caller as well as an empty
  // --morv.
  if (options.product.empty()) return refuse("--morv: the path is empty");
  return result;
}

// The settle comes as an argument because hunt.settle is empty when it was left to be fitted. The
// hunt's duration, record, plot and quiet are not passed on.
Options trial_options(const HuntOptions& hunt, const Settle& settle) {
  Options options;
  options.trials = hunt.trials;
  options.jobs = hunt.jobs;
  options.hook_delay = hunt.hook_delay;
  options.pulse_interval_ms = hunt.pulse_interval.points().front();
  options.settle = settle;
  options.seed = hunt.seed;
  options.seed_given = true;
  options.product = hunt.product;
  options.deadline_ms = hunt.deadline_ms;
  options.expect = hunt.expect;
  options.plan = hunt.plan;
  // Must follow the pulse's assignment above, from which it is derived.
  options.linger = default_linger(options.pulse_interval_ms);
  return options;
}

}  // namespace skorrel::explore
