#pragma once
// One trial: one run of the race scenario with the explorer's timing and plan, in a home of
// its own, and the judgement of what it saw under the guarantee asked for.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "explore/deadline_watch.h"
#include "explore/fault.h"
#include "explore/fault_trace.h"
#include "explore/hunt_profile.h"
#include "explore/outcome.h"
#include "explore/timeline.h"
#include "race/scenario.h"

namespace skorrel::explore {

// A trial's hard deadline, after which its product children are ended.
inline constexpr std::chrono::milliseconds DEFAULT_TRIAL_DEADLINE{10'000};

// A fault as one trial has it: with the delay it drew (its one value when it has no range).
struct DrawnFault {
  Fault fault;
  unsigned delay_ms = 0;

  // As written, with a range fixed at the value drawn: what reproduces the trial.
  std::string text() const { return fixed_fault_text(fault, delay_ms); }
};

struct TrialSettings {
  std::uint64_t number = 0;
  // The hook delay, pulse interval, settle and linger the trial asks for, with the
  // explorer's waits (see trial_timing).
  RaceTiming timing;
  std::chrono::milliseconds deadline = DEFAULT_TRIAL_DEADLINE;
  std::string product;
  std::vector<DrawnFault> faults;
  // The contention the trial ran under: every product process on one processor, and the
  // busy threads beside the trials.
  bool one_cpu = false;
  unsigned hogs = 0;
  RacePlan plan{};
  // Whose breaches are violations: it decides which fate a trial of several messages shows.
  Guarantee expect = Guarantee::exactly_once;
  // Variables the product's invocations get besides the explorer's (a value of nothing: one
  // they do not get): the stand-in's MORV_FAULT of a record, say.
  std::vector<std::pair<std::string, std::optional<std::string>>> product_environment;
  // Every product invocation traced for the trial's timeline (the fresh listener too), its
  // faults injected where they would be without it.
  bool timeline = false;
  // Every product invocation traced as for a timeline, and its calls kept whole for a hunt's
  // profile (TrialResult::profiled): for a clean trial of a product, not for a violation's.
  bool profile = false;

  // Whether every invocation runs traced, for a timeline or a profile.
  bool traced_whole() const { return timeline || profile; }

  unsigned hook_delay_ms() const { return static_cast<unsigned>(timing.hook_delay.count()); }
  // More than the single race's one message, one sender and one hook check.
  bool many_messages() const { return plan.messages > 1 || plan.senders > 1 || plan.hook_checks > 1; }
};

struct TrialResult {
  TrialSettings settings;
  Outcome outcome = Outcome::failed;
  std::string failure;  // why it failed, when it did
  // Every message's history and every hook check's run, as the scenario saw them; the hook
  // checks' outputs are kept only in `hook_text`.
  std::vector<MessageHistory> messages;
  std::vector<HookCheckRun> hook_checks;
  std::optional<ProcessEnd> listener_end;
  // A fresh listener took over from one that ended early; an injected fault killed a hook
  // check.
  bool listener_restarted = false;
  bool hook_check_killed = false;
  // How often each fault fired in this trial, in the order of settings.faults.
  std::vector<FaultFiring> fired;
  // The outputs, kept for a trial with a duplicated or lost message only: every listener's,
  // and the hook checks' (each headed by its number when there are several).
  std::string stream_text;
  std::string hook_text;
  std::vector<std::string> unexpected_lines;
  std::uint64_t unexpected_left_out = 0;
  std::optional<double> verdict_ms;
  // Seconds since the exploration began, when the trial ended.
  std::optional<double> ended_s;
  // With settings.timeline: what every process did to the messages that were duplicated or
  // lost (to every message when none was), and the harness's steps; or why there is none.
  std::optional<Timeline> timeline;
  std::string timeline_problem;
  // With settings.profile: every invocation's calls and the harness's steps; or why there are
  // none, in timeline_problem.
  std::optional<ProfiledTrial> profiled;

  MessageFate fate_of(const MessageHistory& message) const;
  // How many messages met `fate`.
  std::uint64_t messages_with(MessageFate fate) const;
  // The copies of all messages, in the listeners' outputs and in the hook checks'.
  std::uint64_t stream_count() const;
  std::uint64_t hook_count() const;
  // When a message was first seen: in a listener's output as the reader gathered it, or at
  // the end of the first hook check that printed it.
  std::optional<double> first_seen_ms(const MessageHistory& message) const;
  // The delivery latencies of the delivered messages, from the start of each one's send to
  // its first copy: never negative, and none for a failed trial.
  std::vector<double> latencies_ms() const;
  // From the end of the first send to the start of the first hook check: the hook delay
  // the trial got.
  std::optional<double> hook_delay_got_ms() const;
};

// The scenario's timing for a trial: the hook delay, pulse interval, settle and linger it
// asks for; waits and polls short enough that a trial ends soon after its messages show.
RaceTiming trial_timing(std::chrono::milliseconds hook_delay, unsigned pulse_interval_ms, const Settle& settle,
                        std::chrono::milliseconds linger);

// The linger a pulse interval needs by default: three pulses, so that a listener that prints
// a late copy at its next pulse is heard, and never less than LINGER_FLOOR.
inline constexpr std::chrono::milliseconds LINGER_FLOOR{30};
std::chrono::milliseconds default_linger(unsigned pulse_interval_ms);

// What the trace of one traced invocation said.
struct InvocationTrace {
  ProductInvocation invocation = ProductInvocation::listener;
  unsigned number = 1;
  // Of the trial's faults that apply to the invocation's role: their indexes in
  // settings.faults, and what the trace says of each (in that order).
  std::vector<std::size_t> fault_indexes;
  TraceFindings findings;
};

// What a trial comes to, from what its run saw and how it ended: `panic_text` when the run
// stopped with a failure, `deadline_struck` when its deadline ended its children, `traces`
// what the tracer saw of each traced invocation.
TrialResult judge_trial(const TrialSettings& settings, const RaceObservation& seen,
                        const std::optional<std::string>& panic_text, bool deadline_struck,
                        const std::vector<InvocationTrace>& traces = {});

// Runs one trial on the calling thread. The scenario's failure report goes into the
// calling thread's capture buffer, when it has one.
TrialResult run_trial(const TrialSettings& settings, DeadlineWatch& watch);

}  // namespace skorrel::explore
