/*
 * Joins what a trial's run saw with the trace files of its product invocations, either into a
 * timeline narrowed to the messages that went wrong or into a profile that keeps whole every call
 * read. Both paths walk the trace files through for_each_trace, so their invocations come in the
 * same order, and both hand on started_wall_us as the trial's start beside times in milliseconds.
 * Without a traces directory neither opens a file, and the result holds only what the harness
 * itself recorded.
 */
#include "explore/trial_timeline.h"

#include <algorithm>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace skorrel::explore {
namespace {

// Who an invocation was, as a timeline names it.
std::string invocation_label(ProductInvocation invocation, unsigned number) {
  switch (invocation) {
    // Any listener numbered above 1 gets the same label, so numbers 2 and 3 could not be told
    // apart by it.
    case ProductInvocation::listener: return number == 1 ? "listener" : "fresh listener";
    case ProductInvocation::send: return "send " + std::to_string(number);
    case ProductInvocation::hook_check: return "hook check " + std::to_string(number);
    case ProductInvocation::stop: return "stop";
  }
  // Reached only by a value outside the four enumerators.
  return "?";
}

// Each invocation's trace file that the trial wrote, in the order a trial starts them (so that
// events at equal times keep it), with `each(invocation, number, file)`.
template <class Each>
void for_each_trace(const TraceFile& trace_file, Each each) {
  // Numbers are tried from 1 upwards and the first missing file ends the role, so numbering must
  // have no gaps: with files 1, 2 and 4, the fourth is never visited.
  for (const RoleInfo& role : FAULT_ROLES) {
    if (!role.invocation) continue;
    for (unsigned number = 1;; ++number) {
      const std::filesystem::path file = trace_file(*role.invocation, number);
      // With an error code, exists does not throw: a file that can't be queried counts as missing
      // and ends the role too.
      std::error_code error;
      if (!std::filesystem::exists(file, error)) break;
      each(role, number, file);
    }
  }
}

// The harness's own steps, in ms since the trial began.
std::vector<HarnessStep> harness_steps(const TrialResult& result, const RaceObservation& seen) {
  std::vector<HarnessStep> steps;
  for (const RaceStep& step : seen.steps) steps.push_back({step.what, step.at_ms});
  for (std::size_t i = 0; i < result.messages.size(); ++i) {
    const MessageHistory& message = result.messages[i];
    // Each message's send is a process of its own, numbered as its trace is.
    const std::string send = "send " + std::to_string(i + 1);
    // The sender is named only where there are several: "send 3 started (sender 2)".
    const std::string which = result.settings.plan.senders > 1 ? " (sender " + std::to_string(message.sender) + ")" : "";
    // A send that never started or never finished has no time, and so adds no step.
    if (message.send_started_ms) steps.push_back({send + " started" + which, *message.send_started_ms});
    if (message.send_done_ms) steps.push_back({send + " done" + which, *message.send_done_ms});
  }
  for (std::size_t i = 0; i < result.hook_checks.size(); ++i) {
    const std::string hook = "hook check " + std::to_string(i + 1);
    steps.push_back({hook + " started", result.hook_checks[i].started_ms});
    steps.push_back({hook + " done", result.hook_checks[i].done_ms});
  }
  if (result.verdict_ms) steps.push_back({"verdict: " + std::string(outcome_name(result.outcome)), *result.verdict_ms});
  // The steps were gathered by kind, not by time. A stable sort keeps that order for ties: a send
  // done and a hook check started, both at 40 ms, stay in that sequence.
  std::stable_sort(steps.begin(), steps.end(),
                   [](const HarnessStep& a, const HarnessStep& b) { return a.time_ms < b.time_ms; });
  return steps;
}

}  // namespace

Timeline trial_timeline(const TrialResult& result, const RaceObservation& seen,
                        const std::optional<std::filesystem::path>& traces, const TraceFile& trace_file) {
  TimelineInput input;
  // The product's state is what its failed calls are kept for: not an interpreter's search of
  // the home for its own files as it starts.
  input.home = seen.home.empty() ? seen.home : product_state_dir(seen.home);
  // The agent's files by their names in its folder: "inbox/…", "claimed/…".
  input.shown_from = seen.agent_dir.empty() ? seen.home : seen.agent_dir;
  input.start_us = seen.started_wall_us;
  input.steps = harness_steps(result, seen);
  // Of three messages with only the second lost, just the second's token is followed.
  for (const MessageHistory& message : result.messages) {
    const MessageFate fate = result.fate_of(message);
    if (fate == MessageFate::duplicated || fate == MessageFate::lost) input.tokens.push_back(message.token);
  }
  if (input.tokens.empty()) {
    for (const MessageHistory& message : result.messages) input.tokens.push_back(message.token);
  }
  std::vector<TimelineSource> sources;
  if (!traces) return build_timeline(input, std::move(sources));
  for_each_trace(trace_file, [&](const RoleInfo& role, unsigned number, const std::filesystem::path& file) {
    TimelineSource source{invocation_label(*role.invocation, number), *role.invocation, StraceLog::open(file), {}, {}};
    // The fresh listener ran without the faults.
    if (!(*role.invocation == ProductInvocation::listener && number > 1)) {
      // A fault and its drawn delay are pushed together, so equal indexes in the two lists belong
      // together. A fault for another role is left out of both.
      for (const DrawnFault& drawn : result.settings.faults) {
        if (!drawn.fault.applies_to(role.role)) continue;
        source.faults.push_back(drawn.fault);
        source.delays_ms.push_back(drawn.delay_ms);
      }
    }
    sources.push_back(std::move(source));
  });
  return build_timeline(input, std::move(sources));
}


// Unlike the timeline, this takes every message's token, whatever its fate, and applies no faults
// to the invocations.
ProfiledTrial profiled_trial(const TrialResult& result, const RaceObservation& seen,
                             const std::optional<std::filesystem::path>& traces, const TraceFile& trace_file) {
  ProfiledTrial trial;
  trial.home = seen.home;
  trial.agent_dir = seen.agent_dir;
  trial.start_us = seen.started_wall_us;
  for (const MessageHistory& message : result.messages) trial.tokens.push_back(message.token);
  // The steps are found by their exact text, so rewording one where it is recorded would leave its
  // time unset here. If a text came twice, the later step's time would stand.
  for (const RaceStep& step : seen.steps) {
    if (step.what == "listener started") trial.listener_started_ms = step.at_ms;
    if (step.what == "listener ready") trial.listener_ready_ms = step.at_ms;
  }
  // Send times come from the first message alone, and front() needs a non-empty list.
  if (!result.messages.empty()) {
    const MessageHistory& first = result.messages.front();
    trial.send_started_ms = first.send_started_ms;
    trial.send_done_ms = first.send_done_ms;
  }
  // The earliest sighting among all messages, which need not be the first message's: seen at 12
  // ms, 9 ms and never gives 9.
  for (const MessageHistory& message : result.messages) {
    const std::optional<double> seen_ms = result.first_seen_ms(message);
    if (seen_ms && (!trial.first_delivery_ms || *seen_ms < *trial.first_delivery_ms)) trial.first_delivery_ms = seen_ms;
  }
  trial.verdict_ms = result.verdict_ms;
  if (!traces) return trial;
  for_each_trace(trace_file, [&trial](const RoleInfo& role, unsigned number, const std::filesystem::path& file) {
    // The reference stays valid because nothing else is added to invocations until this callback
    // returns.
    ProfiledInvocation& traced = trial.invocations.emplace_back();
    traced.invocation = *role.invocation;
    traced.number = number;
    StraceLog log = StraceLog::open(file);
    while (std::optional<StraceCall> call = log.next()) traced.calls.push_back(std::move(*call));
  });
  return trial;
}

}  // namespace skorrel::explore
