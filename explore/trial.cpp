#include "explore/trial.h"

#include <algorithm>
#include <array>
#include <climits>
#include <exception>
#include <string>
#include <vector>

#include "explore/trial_timeline.h"
#include "failure/panic.h"
#include "failure/run_catching_panic.h"
#include "platform/child_reaper.h"
#include "platform/cleanup_registry.h"
#include "platform/temp_dir.h"
#include "text/excerpt.h"
#include "text/number.h"

namespace skorrel::explore {
namespace {

using std::chrono::milliseconds;

// The explorer's own waits: as long as the race test's would be wasted on every trial
// whose message is lost, and its polls would keep every trial up to 100 ms past its end.
constexpr milliseconds DELIVERY_WAIT{1000};
constexpr milliseconds DELIVERY_POLL{1};
constexpr milliseconds STOP_WAIT{3000};
constexpr milliseconds STOP_POLL{1};

// Why a trial that its deadline struck failed.
std::string deadline_failure(const TrialSettings& settings, const std::optional<std::string>& panic_text) {
  std::string failure = "the trial's deadline of " + std::to_string(settings.deadline.count()) +
                        " ms passed and its product children were ended";
  if (panic_text) failure += "; the run then stopped with: " + *panic_text;
  return failure;
}

// Whether an injected kill ended a process of invocation `number` of `invocation`.
bool killed_by_fault(const std::vector<InvocationTrace>& traces, ProductInvocation invocation, unsigned number) {
  return std::any_of(traces.begin(), traces.end(), [&](const InvocationTrace& trace) {
    return trace.invocation == invocation && trace.number == number && trace.findings.killed_by.has_value();
  });
}

// What a death that no injected fault explains says of the kill faults named for its role.
std::string unexplained(const TrialSettings& settings, FaultRole role) {
  std::string named;
  for (const DrawnFault& drawn : settings.faults) {
    if (drawn.fault.applies_to(role) && drawn.fault.action.kind == FaultAction::Kind::kill) {
      named += (named.empty() ? "" : ", ") + drawn.fault.text;
    }
  }
  return named.empty() ? "" : ", and no injected fault killed it (" + named + " did not fire there)";
}

// The first process of the trial whose end fails it: a hook check that did not exit 0, or a
// product process that died by a signal, unless an injected kill explains it.
std::optional<std::string> bad_end(const TrialSettings& settings, const RaceObservation& seen,
                                   const std::vector<InvocationTrace>& traces, bool& hook_check_killed) {
  if (seen.listener_end && seen.listener_end->signal && !killed_by_fault(traces, ProductInvocation::listener, 1)) {
    return "the listener was " + seen.listener_end->text() + " before the stop" +
           unexplained(settings, FaultRole::listener);
  }
  for (std::size_t i = 0; i < seen.messages.size(); ++i) {
    const std::optional<ProcessEnd>& end = seen.messages[i].send_end;
    const auto number = static_cast<unsigned>(i + 1);
    if (end && end->signal && !killed_by_fault(traces, ProductInvocation::send, number)) {
      return "send " + std::to_string(number) + " was " + end->text() + unexplained(settings, FaultRole::send);
    }
  }
  for (std::size_t i = 0; i < seen.hook_checks.size(); ++i) {
    const ProcessEnd& end = seen.hook_checks[i].end;
    if (end.ok()) continue;
    const auto number = static_cast<unsigned>(i + 1);
    if (killed_by_fault(traces, ProductInvocation::hook_check, number)) {
      hook_check_killed = true;
      continue;
    }
    return "hook-check must always exit 0: hook check " + std::to_string(number) + " " +
           (end.signal ? "was " : "") + end.text() + unexplained(settings, FaultRole::hook_check);
  }
  return std::nullopt;
}

// A send's standard error as a trial keeps it: its beginning, where a product says what went
// wrong, up to a bound, and how much was left out, here or already as it was read (`dropped`).
// The bound also limits what the run reads into memory of the sends' and hook checks' errors.
constexpr std::size_t SEND_ERROR_BYTES = 4096;
std::string bounded_error(const std::string& error, std::uint64_t dropped) {
  if (error.size() <= SEND_ERROR_BYTES && dropped == 0) return error;
  const std::size_t kept = std::min(error.size(), SEND_ERROR_BYTES);
  return error.substr(0, kept) + "\n[... " + std::to_string(error.size() - kept + dropped) + " bytes left out ...]\n";
}

// What a trial keeps of a hook check's standard output, the document it is judged by: far
// above what an honest hook check prints, so that only a flooding one passes it.
constexpr std::size_t HOOK_OUTPUT_MIB = 16;
constexpr std::size_t HOOK_OUTPUT_BYTES = HOOK_OUTPUT_MIB * 1024 * 1024;

// The first hook check whose standard output passed what a trial keeps: the rest was
// dropped, and a verdict on the beginning of a document would be a guess.
std::optional<std::string> overflowing_hook_check(const RaceObservation& seen) {
  for (std::size_t i = 0; i < seen.hook_checks.size(); ++i) {
    const std::uint64_t dropped = seen.hook_checks[i].stdout_dropped;
    if (dropped == 0) continue;
    // Bytes are dropped only once the limit is full.
    return "hook check " + std::to_string(i + 1) + " wrote " + std::to_string(HOOK_OUTPUT_BYTES + dropped) +
           " bytes to its standard output, more than the " + std::to_string(HOOK_OUTPUT_MIB) + " MiB a trial keeps";
  }
  return std::nullopt;
}

}  // namespace

std::chrono::milliseconds default_linger(unsigned pulse_interval_ms) {
  return std::max(LINGER_FLOOR, milliseconds(3 * static_cast<milliseconds::rep>(pulse_interval_ms)));
}

RaceTiming trial_timing(milliseconds hook_delay, unsigned pulse_interval_ms, const Settle& settle,
                        milliseconds linger) {
  RaceTiming timing;
  timing.settle = settle;
  timing.hook_delay = hook_delay;
  timing.delivery_wait = DELIVERY_WAIT;
  timing.delivery_poll = DELIVERY_POLL;
  timing.linger = linger;
  timing.stop_wait = STOP_WAIT;
  timing.stop_poll = STOP_POLL;
  timing.pulse_interval_ms = pulse_interval_ms;
  return timing;
}

MessageFate TrialResult::fate_of(const MessageHistory& message) const {
  std::uint64_t hooks = 0;
  for (const std::uint64_t count : message.hook_counts) hooks += count;
  const std::int32_t code = message.send_end && !message.send_end->signal ? message.send_end->code : -1;
  return message_fate(code, message.stream_count, hooks);
}

std::uint64_t TrialResult::messages_with(MessageFate fate) const {
  return static_cast<std::uint64_t>(
      std::count_if(messages.begin(), messages.end(), [&](const MessageHistory& m) { return fate_of(m) == fate; }));
}

std::uint64_t TrialResult::stream_count() const {
  std::uint64_t count = 0;
  for (const MessageHistory& message : messages) count += message.stream_count;
  return count;
}

std::uint64_t TrialResult::hook_count() const {
  std::uint64_t count = 0;
  for (const MessageHistory& message : messages) {
    for (const std::uint64_t copies : message.hook_counts) count += copies;
  }
  return count;
}

std::optional<double> TrialResult::first_seen_ms(const MessageHistory& message) const {
  std::optional<double> first = message.stream_seen_ms;
  for (std::size_t i = 0; i < message.hook_counts.size() && i < hook_checks.size(); ++i) {
    if (message.hook_counts[i] == 0) continue;
    if (!first || hook_checks[i].done_ms < *first) first = hook_checks[i].done_ms;
    break;
  }
  return first;
}

std::vector<double> TrialResult::latencies_ms() const {
  std::vector<double> latencies;
  if (outcome == Outcome::failed) return latencies;
  for (const MessageHistory& message : messages) {
    const MessageFate fate = fate_of(message);
    if (fate == MessageFate::lost || fate == MessageFate::unknown || !message.send_started_ms) continue;
    if (const std::optional<double> seen = first_seen_ms(message)) {
      latencies.push_back(std::max(0.0, *seen - *message.send_started_ms));
    }
  }
  return latencies;
}

std::optional<double> TrialResult::hook_delay_got_ms() const {
  std::optional<double> first_send_done;
  for (const MessageHistory& message : messages) {
    if (message.send_done_ms && (!first_send_done || *message.send_done_ms < *first_send_done)) {
      first_send_done = message.send_done_ms;
    }
  }
  if (!first_send_done || hook_checks.empty()) return std::nullopt;
  return hook_checks.front().started_ms - *first_send_done;
}

TrialResult judge_trial(const TrialSettings& settings, const RaceObservation& seen,
                        const std::optional<std::string>& panic_text, bool deadline_struck,
                        const std::vector<InvocationTrace>& traces) {
  TrialResult result;
  result.settings = settings;
  result.messages = seen.messages;
  for (MessageHistory& message : result.messages) {
    message.send_error = bounded_error(message.send_error, message.send_error_dropped);
  }
  // The hook checks' outputs, up to HOOK_OUTPUT_BYTES each, are not even copied (see hook_text).
  for (const HookCheckRun& hook : seen.hook_checks) {
    result.hook_checks.push_back({.started_ms = hook.started_ms,
                                  .done_ms = hook.done_ms,
                                  .end = hook.end,
                                  .stdout_text = {},
                                  .stdout_dropped = hook.stdout_dropped});
  }
  result.listener_end = seen.listener_end;
  result.listener_restarted = seen.listener_restarted;
  result.unexpected_lines = seen.unexpected_lines;
  result.unexpected_left_out = seen.unexpected_left_out;
  result.verdict_ms = seen.verdict_ms;
  result.fired.resize(settings.faults.size());
  for (const InvocationTrace& trace : traces) {
    for (std::size_t k = 0; k < trace.fault_indexes.size() && k < trace.findings.faults.size(); ++k) {
      FaultFiring& firing = result.fired[trace.fault_indexes[k]];
      firing.fired += trace.findings.faults[k].fired;
      firing.most_calls = std::max(firing.most_calls, trace.findings.faults[k].most_calls);
    }
  }
  const auto fail = [&](std::string why) {
    result.outcome = Outcome::failed;
    result.failure = std::move(why);
    return result;
  };
  // A deadline that struck makes the trial failed whatever came after: its counts were
  // gathered from children that were cut short.
  if (deadline_struck) return fail(deadline_failure(settings, panic_text));
  if (!seen.verdict_ms) return fail(panic_text.value_or("the run stopped before its verdict"));
  if (const std::optional<std::string> why = bad_end(settings, seen, traces, result.hook_check_killed)) {
    return fail(*why);
  }
  if (const std::optional<std::string> why = overflowing_hook_check(seen)) return fail(*why);

  const auto sent = [](const MessageHistory& message) { return message.send_end && message.send_end->ok(); };
  if (std::none_of(seen.messages.begin(), seen.messages.end(), sent)) {
    const MessageHistory& first = result.messages.front();
    const std::string end = first.send_end ? first.send_end->text() : "did not end";
    return fail((seen.messages.size() == 1 ? "the send " : "every send failed; the first ") + end +
                "; stderr: " + first.send_error);
  }
  std::vector<MessageFate> fates;
  for (const MessageHistory& message : seen.messages) fates.push_back(result.fate_of(message));
  result.outcome = trial_outcome(fates, settings.expect);
  // The outputs of a violation are shown and recorded, each in a bounded excerpt: a flooding
  // product's hundreds of megabytes stay out of the explorer's memory and its reports.
  if (result.messages_with(MessageFate::duplicated) + result.messages_with(MessageFate::lost) > 0) {
    std::vector<std::string> tokens;
    for (const MessageHistory& message : seen.messages) tokens.push_back(message.token);
    result.stream_text = seen.stream_text_excerpted ? seen.stream_text : text::excerpt(seen.stream_text, tokens);
    for (std::size_t i = 0; i < seen.hook_checks.size(); ++i) {
      if (seen.hook_checks.size() > 1) result.hook_text += "[hook check " + std::to_string(i + 1) + "]\n";
      result.hook_text += text::excerpt(seen.hook_checks[i].stdout_text, tokens);
    }
  }
  return result;
}

namespace {

// Where the traces of one trial's traced invocations go, removed with the trial (or by an
// interrupt's clean-up).
struct TraceDir {
  // Declared first, so released last: unregistered only once the directory is gone.
  platform::CleanupToken registration;
  std::optional<platform::TempDir> dir;

  std::filesystem::path file(ProductInvocation invocation, unsigned number) const {
    return dir->path() / (std::string(role_name(role_of(invocation))) + "-" + std::to_string(number) + ".trace");
  }
};

// Each traced invocation's trace, read once the trial is over; a trace that cannot be read
// says nothing.
std::vector<InvocationTrace> read_traces(const TrialSettings& settings, const TraceDir& traces) {
  std::vector<InvocationTrace> read;
  if (!traces.dir) return read;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(traces.dir->path(), error)) {
    const std::string name = entry.path().stem().string();
    const std::size_t dash = name.rfind('-');
    if (dash == std::string::npos) continue;
    for (const RoleInfo& role : FAULT_ROLES) {
      if (!role.invocation || name.substr(0, dash) != role.name) continue;
      InvocationTrace trace;
      trace.invocation = *role.invocation;
      const text::ParsedNumber number = text::parse_unsigned(name.substr(dash + 1), UINT_MAX);
      if (!number.ok()) continue;
      trace.number = static_cast<unsigned>(number.value);
      std::vector<Fault> faults;
      for (std::size_t i = 0; i < settings.faults.size(); ++i) {
        if (!settings.faults[i].fault.applies_to(role.role)) continue;
        trace.fault_indexes.push_back(i);
        faults.push_back(settings.faults[i].fault);
      }
      try {
        trace.findings = read_trace_file(entry.path(), faults);
      } catch (const std::exception&) {
        continue;
      }
      read.push_back(std::move(trace));
    }
  }
  return read;
}

// strace, with the faults of each invocation's role, for the roles that have any (every role
// for a timeline); each invocation's trace to a file of its own. A fault's path is below the
// agent folder the run has made by the time it starts its first invocation.
ProductRun::StartUnder tracers(const TrialSettings& settings, const TraceDir& traces, const RaceObservation& seen) {
  if (settings.faults.empty() && !settings.traced_whole()) return nullptr;
  return [&settings, &traces, &seen](ProductInvocation invocation, unsigned number) {
    std::vector<Fault> faults;
    std::vector<unsigned> delays;
    for (const DrawnFault& drawn : settings.faults) {
      if (!drawn.fault.applies_to(role_of(invocation))) continue;
      faults.push_back(drawn.fault);
      delays.push_back(drawn.delay_ms);
    }
    std::vector<std::string> under;
    if (faults.empty() && !settings.traced_whole()) return under;
    const std::string file = traces.file(invocation, number).string();
    under.emplace_back(TRACER);
    for (std::string& arg : settings.traced_whole()
                                ? timeline_strace_arguments(faults, delays, file, seen.agent_dir.string())
                                : strace_arguments(faults, delays, file, seen.agent_dir.string())) {
      under.push_back(std::move(arg));
    }
    return under;
  };
}

}  // namespace

TrialResult run_trial(const TrialSettings& settings, DeadlineWatch& watch) {
  // The watch may bring its copy forward (an exploration given up): the run's waits keep this one.
  const DeadlineWatch::Clock::time_point deadline = DeadlineWatch::Clock::now() + settings.deadline;
  const std::shared_ptr<DeadlineWatch::Watched> watched = watch.watch(deadline);
  RaceObservation seen;
  std::optional<std::string> panic_text;
  TraceDir traces;
  try {
    if (!settings.faults.empty() || settings.traced_whole()) {
      platform::PendingRegistration pending = platform::CleanupRegistry::process().prepare();
      traces.dir.emplace(platform::TempDir::create());
      traces.registration = pending.register_directory(traces.dir->path());
    }
    RaceSetup setup;
    setup.timing = settings.timing;
    setup.plan = settings.plan;
    setup.product.exe = settings.product;
    setup.product.run_registry = &watched->registry;
    setup.product.start_under = tracers(settings, traces, seen);
    if (settings.traced_whole()) {
      // The fresh listener is traced as well, without the faults meant for the first one.
      setup.fresh_listener_under = [&traces](ProductInvocation invocation, unsigned number) {
        std::vector<std::string> under{std::string(TRACER)};
        for (std::string& arg : timeline_strace_arguments({}, {}, traces.file(invocation, number).string())) {
          under.push_back(std::move(arg));
        }
        return under;
      };
    }
    setup.product.one_processor = settings.one_cpu;
    setup.product.environment = settings.product_environment;
    setup.stop_at_bad_exit = false;
    setup.end_listener_on_failure = true;
    setup.restart_dead_listener = std::any_of(settings.faults.begin(), settings.faults.end(), [](const DrawnFault& d) {
      return d.fault.applies_to(FaultRole::listener) && d.fault.action.kind == FaultAction::Kind::kill;
    });
    setup.invalid_lines = InvalidLines::keep_lossy;
    setup.keep_stream = TextKeeping::excerpt;
    setup.keep_send_and_hook_output = platform::OutputLimits{HOOK_OUTPUT_BYTES, SEND_ERROR_BYTES};
    setup.keep_listener_errors = true;
    setup.deadline = deadline;
    // The scenario's failure report is not wanted on standard error: its message travels
    // with the panic.
    const std::optional<Panic> panic = run_catching_panic([&] { run_race(setup, seen); });
    if (panic) panic_text = panic->has_text() ? panic->text() : "panic payload of type " + panic->type_name();
  } catch (const std::exception& error) {
    panic_text = std::string("unexpected error: ") + error.what();
  }
  watch.unwatch(watched);
  // A process that left the trees of the trial's children (a session of its own) was handed
  // to the explorer when its parent ended; it carries the trial's home in its environment.
  if (!seen.home.empty()) platform::end_unowned_children_naming(seen.home);
  // The run's own waits end at the deadline too, and may stop it a moment before the watch
  // strikes: a deadline either way.
  const bool struck = watched->struck.load() || (panic_text && panic_text->starts_with(DEADLINE_PASSED));
  TrialResult result = judge_trial(settings, seen, panic_text, struck, read_traces(settings, traces));
  const auto trace_file = [&traces](ProductInvocation invocation, unsigned number) {
    return traces.file(invocation, number);
  };
  if (settings.profile) {
    try {
      result.profiled = profiled_trial(result, seen, traces.dir ? std::optional(traces.dir->path()) : std::nullopt,
                                       trace_file);
    } catch (const std::exception& error) {
      result.timeline_problem = error.what();
    }
  }
  if (settings.timeline) {
    try {
      result.timeline = trial_timeline(result, seen, traces.dir ? std::optional(traces.dir->path()) : std::nullopt,
                                       [&traces](ProductInvocation invocation, unsigned number) {
                                         return traces.file(invocation, number);
                                       });
    } catch (const std::exception& error) {
      result.timeline_problem = error.what();
    }
  }
  return result;
}

}  // namespace skorrel::explore
