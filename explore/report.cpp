/*
 * Builds the text an exploration prints, from finished trials and the options they ran with.
 * final_report puts the closing parts together: table and drift line unless quiet, then fault
 * firings, violations, failed trials and summary, along with the verdict on the whole run.
 * format_violations gives each violation it lists a command made by reproduction_command, which
 * rewrites a copy of the options with the trial's own drawn values. The functions return strings
 * and print nothing themselves. Faults are matched to their results by position in options.faults,
 * so that order must be the same in both.
 */
#include "explore/report.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <utility>

#include "explore/exploration_fields.h"
#include "explore/shell_command.h"
#include "text/quoted.h"

namespace skorrel::explore {
namespace {

// The faults as this trial had them: each delay range fixed at the value drawn.
std::vector<std::string> trial_faults(const TrialSettings& settings) {
  std::vector<std::string> faults;
  for (const DrawnFault& drawn : settings.faults) faults.push_back(drawn.text());
  return faults;
}

std::string parameters(const TrialResult& trial) {
  const TrialSettings& settings = trial.settings;
  std::string text = "hook delay " + std::to_string(settings.hook_delay_ms()) + " ms, pulse interval " +
                     std::to_string(settings.timing.pulse_interval_ms) + " ms, settle " + settings.timing.settle.text();
  for (const std::string& fault : trial_faults(settings)) text += ", fault " + fault;
  return text;
}

// The first LISTED_AT_MOST trials, and beyond them those that `also` asks for, then the
// count of the rest.
template <class Describe, class Also>
std::string listing(const std::string& title, const std::vector<const TrialResult*>& trials, Describe describe,
                    Also also) {
  // The heading counts all the trials passed in, listed or not.
  std::string text = title + ": " + std::to_string(trials.size()) + "\n";
  std::size_t listed = 0;
  for (std::size_t i = 0; i < trials.size(); ++i) {
    // With 13 trials where `also` holds only for the one at index 11, indexes 0 to 9 and 11 are
    // listed, and the last line says "... and 2 more".
    if (i >= LISTED_AT_MOST && !also(*trials[i])) continue;
    text += describe(*trials[i]);
    ++listed;
  }
  if (trials.size() > listed) text += "  ... and " + std::to_string(trials.size() - listed) + " more\n";
  return text;
}

template <class Describe>
std::string listing(const std::string& title, const std::vector<const TrialResult*>& trials, Describe describe) {
  // Nothing is asked for beyond the limit, so this lists just the first LISTED_AT_MOST.
  return listing(title, trials, describe, [](const TrialResult&) { return false; });
}

std::string milliseconds_text(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

// A many-message trial's violation: the messages that were not delivered exactly once, with
// their send times and where each copy was seen, and the lines that held no sent token.
std::string message_violation(const TrialResult& trial, const ReproductionContext& context) {
  std::string text = "- trial " + std::to_string(trial.settings.number) + ": " +
                     std::string(outcome_name(trial.outcome)) + ", " + parameters(trial) + "\n";
  for (std::size_t i = 0; i < trial.messages.size(); ++i) {
    const MessageHistory& message = trial.messages[i];
    const MessageFate fate = trial.fate_of(message);
    // Skipped messages still advance i, so the number printed is the message's place among all of
    // the trial's messages, not among those listed.
    if (fate != MessageFate::duplicated && fate != MessageFate::lost) continue;
    // Three cases: the sender has no recorded end, it ended by a signal, or it exited with a code.
    const std::string end = !message.send_end          ? "not ended"
                            : message.send_end->signal ? message.send_end->text()
                                                       : "exit " + std::to_string(message.send_end->code);
    // A send time that was not recorded prints as 0.0.
    text += "  message " + std::to_string(i + 1) + " " + message.token + ": " + std::string(fate_name(fate)) +
            "; sender " + std::to_string(message.sender) + " sent it from " +
            milliseconds_text(message.send_started_ms.value_or(0)) + " to " +
            milliseconds_text(message.send_done_ms.value_or(0)) + " ms, " + end + "; seen: stream " +
            std::to_string(message.stream_count);
    for (std::size_t check = 0; check < message.hook_counts.size(); ++check) {
      text += ", hook check " + std::to_string(check + 1) + " " + std::to_string(message.hook_counts[check]);
    }
    text += "\n";
  }
  for (const std::string& line : trial.unexpected_lines) text += "  unexpected line: " + text::quoted(line) + "\n";
  if (trial.unexpected_left_out > 0) {
    text += "  " + std::to_string(trial.unexpected_left_out) + " more unexpected lines left out\n";
  }
  return text + "  reproduce: " + reproduction_command(trial, context) + "\n";
}

}  // namespace

std::string hook_delay_drift(const std::vector<TrialResult>& results) {
  std::uint64_t drifted = 0;
  double worst = 0;
  for (const TrialResult& result : results) {
    const std::optional<double> got = result.hook_delay_got_ms();
    // A trial without a measured delay is not counted as drifted, though the total in the message
    // still includes it.
    if (!got) continue;
    const double late = *got - result.settings.hook_delay_ms();
    // The margin itself is allowed: asked for 50 ms, a check at 60 ms is not counted and one at 61
    // ms is.
    if (late > static_cast<double>(HOOK_DELAY_MARGIN_MS)) ++drifted;
    // Starting from 0, `worst` ignores checks that ran early. It is printed only when some trial
    // passed the margin, so the figure shown is always above it.
    worst = std::max(worst, late);
  }
  if (drifted == 0) return "";
  return "hook delay: " + std::to_string(drifted) + " of " + std::to_string(results.size()) +
         " trials started their hook check more than " + std::to_string(HOOK_DELAY_MARGIN_MS) +
         " ms later than asked (up to " + milliseconds_text(worst) +
         " ms later; see hook_delay_got_ms in the record): fewer --jobs keep the delays asked\n";
}

std::string fault_firings(const std::vector<TrialResult>& results, const Options& options) {
  std::string text;
  for (std::size_t i = 0; i < options.faults.size(); ++i) {
    const Fault& fault = options.faults[i];
    // A traced call injects nothing, so it has nothing to fire.
    if (fault.action.kind == FaultAction::Kind::trace) continue;
    std::uint64_t trials = 0;
    std::uint64_t most_calls = 0;
    for (const TrialResult& result : results) {
      // fired[i] belongs to options.faults[i]; a result with a shorter list has nothing to say
      // about this fault.
      if (i >= result.fired.size()) continue;
      // Counts trials, not firings: a fault that fired three times in one trial adds 1.
      trials += result.fired[i].fired > 0 ? 1 : 0;
      // The highest count over all trials, needed below to explain a fault that never fired.
      most_calls = std::max(most_calls, result.fired[i].most_calls);
    }
    if (trials > 0) {
      text += "--fault " + fault.text + " fired in " + std::to_string(trials) + " of " + std::to_string(results.size()) +
              " trials\n";
      continue;
    }
    text += "--fault " + fault.text + " never fired";
    const std::string who(role_info(fault.role).words);
    // The reason is given only where the counts show it. For a fault on the 5th call where no
    // process got past 3, the line says "made at most 3 such calls in a process". When enough
    // calls were made, or the fault names no nth call, "never fired" stands alone.
    if (most_calls == 0) {
      text += fault.role == FaultRole::all ? ": no invocation made such a call" : ": " + who + " made no such call";
    } else if (fault.nth_call && most_calls < *fault.nth_call) {
      text += ": " + (fault.role == FaultRole::all ? std::string("an invocation") : who) + " made at most " +
              std::to_string(most_calls) + " such call" + (most_calls == 1 ? "" : "s") + " in a process";
    }
    text += "\n";
  }
  return text;
}

std::string reproduction_command(const TrialResult& trial, const ReproductionContext& context) {
  const TrialSettings& settings = trial.settings;
  // The exploration's options with the trial's own values in place of what it drew, and the
  // reproduction's: a few trials, one at a time, until the violation shows again.
  Options again = context.options;
  again.trials = REPRODUCTION_TRIALS;
  again.jobs = 1;
  again.until_violation = true;
  // Both ends of the plan are the trial's own delay, so the rerun draws nothing.
  again.hook_delay = DelayPlan{DelayPlan::Kind::single, settings.hook_delay_ms(), settings.hook_delay_ms(), 0};
  again.pulse_interval_ms = settings.timing.pulse_interval_ms;
  again.settle = settings.timing.settle;
  again.linger = settings.timing.linger;
  // The copied faults may still hold delay ranges. They are replaced by the drawn ones, passed as
  // text through parse_fault, so drawn.text() must stay in a form that parse_fault reads.
  again.faults.clear();
  for (const DrawnFault& drawn : settings.faults) again.faults.push_back(parse_fault(drawn.text()));
  ShellCommand command;
  // The variable is set in the command only when the context has a value for it; otherwise the
  // command does not mention it.
  if (context.morv_fault) command.variable.emplace("MORV_FAULT", *context.morv_fault);
  command.words = {context.program};
  // The command line comes from the same field table as the start line, so an option reaches it
  // through its row there. Rows marked left_out, or without a function that makes words, add
  // nothing.
  for (const ExplorationField& field : exploration_fields()) {
    if (field.reproduced == Reproduced::left_out || field.words == nullptr) continue;
    for (std::string& word : field.words(again)) command.words.push_back(std::move(word));
  }
  return shell_line(command, context.shell);
}

std::string format_violations(const std::vector<TrialResult>& results, const ReproductionContext& context,
                              const std::vector<Explanation>& explanations) {
  // Finds a trial's explanation by trial number, or null when it has none. The same lookup decides
  // below whether a violation is listed past the limit and whether a timeline follows it.
  const auto explanation_of = [&explanations](const TrialResult& trial) -> const Explanation* {
    for (const Explanation& explanation : explanations) {
      if (explanation.trial == trial.settings.number) return &explanation;
    }
    return nullptr;
  };
  std::vector<const TrialResult*> violations;
  // Pointers into `results`, which must stay unchanged while the lists are in use.
  std::vector<const TrialResult*> failures;
  for (const TrialResult& result : results) {
    if (is_violation(result.outcome, context.options.expect)) violations.push_back(&result);
    if (result.outcome == Outcome::failed) failures.push_back(&result);
  }
  const auto violation = [&](const TrialResult& trial) {
    // A trial of many messages is told message by message; a trial of one shows its two counts and
    // both raw outputs.
    if (trial.settings.many_messages()) return message_violation(trial, context);
    return "- trial " + std::to_string(trial.settings.number) + ": " + std::string(outcome_name(trial.outcome)) + ", " +
           parameters(trial) + "\n  stream_count=" + std::to_string(trial.stream_count()) +
           " hook_count=" + std::to_string(trial.hook_count()) + "\n  stream stdout: " + text::quoted(trial.stream_text) +
           "\n  hook stdout: " + text::quoted(trial.hook_text) + "\n  reproduce: " +
           reproduction_command(trial, context) + "\n";
  };
  // An explained violation is listed with its timeline, wherever it stands.
  std::string text = listing(
      "violations", violations,
      [&](const TrialResult& trial) {
        const Explanation* explanation = explanation_of(trial);
        return violation(trial) + (explanation != nullptr ? explanation_text(*explanation) : std::string());
      },
      [&](const TrialResult& trial) { return explanation_of(trial) != nullptr; });
  text += listing("failed trials", failures, [&](const TrialResult& trial) {
    std::string message;
    // Continuation lines of a failure get the same two-space indent as its first, so a message of
    // several lines stays under its trial.
    for (const char c : trial.failure) message += c == '\n' ? std::string("\n  ") : std::string(1, c);
    return "- trial " + std::to_string(trial.settings.number) + ": " + parameters(trial) + "\n  " + message + "\n";
  });
  return text;
}

std::string start_line(const Options& options) {
  if (options.quiet) return {};
  std::string line = "skorrel-explore: ";
  for (const ExplorationField& field : exploration_fields()) {
    if (field.at_start == AtStart::in_line) line += field.start(options);
  }
  line += "\n";
  line += "product: " + options.product + "\n";
  // Without faults nothing is traced, so the text ends at the product line.
  if (options.faults.empty()) return line;
  // Which invocations run traced, in the order a trial makes them.
  std::string roles;
  for (const RoleInfo& role : FAULT_ROLES) {
    // Roles that stand for no single invocation are left out of the traced list.
    if (!role.invocation) continue;
    const bool traced = std::any_of(options.faults.begin(), options.faults.end(),
                                    [&role](const Fault& fault) { return fault.applies_to(role.role); });
    if (traced) roles += (roles.empty() ? "" : ", ") + std::string(role.name);
  }
  std::string faults;
  for (const Fault& fault : options.faults) faults += (faults.empty() ? "" : ", ") + fault.text;
  return line + "faults: " + faults + " (strace " + options.tracer_version + "; traced: " + roles + ")\n";
}

std::string summary_line(const std::vector<TrialResult>& results, double elapsed_s) {
  // Indexed by the outcome's numeric value, so the values must run from 0 to one less than the
  // size of ALL_OUTCOMES.
  std::array<std::uint64_t, ALL_OUTCOMES.size()> counts{};
  for (const TrialResult& result : results) ++counts[static_cast<std::size_t>(result.outcome)];
  char rate[32];
  // A run of no measurable length gets rate 0.00 instead of a division by zero. 50 trials in 4 s
  // give "50 trials in 4.00 s (12.50 trials/s):".
  std::snprintf(rate, sizeof rate, "%.2f", elapsed_s > 0 ? static_cast<double>(results.size()) / elapsed_s : 0.0);
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.2f", elapsed_s);
  std::string line = std::to_string(results.size()) + " trials in " + seconds + " s (" + rate + " trials/s):";
  for (const Outcome outcome : ALL_OUTCOMES) {
    line += " " + std::to_string(counts[static_cast<std::size_t>(outcome)]) + " " + std::string(outcome_name(outcome));
    // `failed` takes no comma because it closes the line, which relies on its being last in
    // ALL_OUTCOMES.
    if (outcome != Outcome::failed) line += ",";
  }
  return line + "\n";
}

FinalReport final_report(const std::vector<TrialResult>& results, const Schedule& schedule, const Options& options,
                         const ReproductionContext& context, double elapsed_s, const std::string& before_summary,
                         const std::vector<Explanation>& explanations) {
  FinalReport report;
  const std::optional<FaultDimension> fault = fault_dimension(options.faults);
  // Tabulated even when quiet, since the caller gets the rows as well as the text.
  report.rows = tabulate(results, schedule, fault);
  if (!options.quiet) {
    report.text += "\n" + format_table(report.rows);
    if (fault) report.text += "fault ms: the delay drawn for " + options.faults[fault->index].text + "\n";
    report.text += "p50, p99: delivery latency, from the start of a message's send to its first copy seen, in ms\n";
    report.text += hook_delay_drift(results);
    report.text += "\n";
  }
  // From here on the text is added even when quiet, so fault firings, violations and failures are
  // still reported.
  report.text += fault_firings(results, options);
  report.text += format_violations(results, context, explanations);
  report.text += before_summary;
  report.text += summary_line(results, elapsed_s);
  for (const TrialResult& result : results) {
    // One failed or violating trial makes this false for good; with no trials it stays true. The
    // verdict uses options.expect and the list above uses context.options.expect, so both must
    // hold the same value for them to agree.
    report.clean = report.clean && result.outcome != Outcome::failed && !is_violation(result.outcome, options.expect);
  }
  return report;
}

}  // namespace skorrel::explore
