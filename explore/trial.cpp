#include "explore/trial.h"

#include <algorithm>
#include <array>
#include <exception>
#include <string>
#include <vector>

#include "failure/panic.h"
#include "failure/run_catching_panic.h"

namespace skorrel::explore {
namespace {

using std::chrono::milliseconds;

// The explorer's own waits: as long as the race test's would be wasted on every trial
// whose message is lost, and its polls would keep every trial up to 100 ms past its end.
constexpr milliseconds DELIVERY_WAIT{1000};
constexpr milliseconds DELIVERY_POLL{1};
constexpr milliseconds STOP_WAIT{3000};
constexpr milliseconds STOP_POLL{1};

std::optional<double> since(const RaceObservation& seen,
                            const std::optional<RaceObservation::Clock::time_point>& when) {
  if (!when) return std::nullopt;
  return std::chrono::duration<double, std::milli>(*when - seen.started).count();
}

// Why a trial that its deadline struck failed.
std::string deadline_failure(const TrialSettings& settings, const std::optional<std::string>& panic_text) {
  std::string failure = "the trial's deadline of " + std::to_string(settings.deadline.count()) +
                        " ms passed and its product children were ended";
  if (panic_text) failure += "; the run then stopped with: " + *panic_text;
  return failure;
}

}  // namespace

std::optional<double> TrialResult::latency_ms() const {
  // Several messages have no one latency; their send and sighting times are in the record.
  if (!send_done_ms || !messages.empty()) return std::nullopt;
  if (stream_seen_ms) return *stream_seen_ms - *send_done_ms;
  if (hook_count > 0 && hook_done_ms) return *hook_done_ms - *send_done_ms;
  return std::nullopt;
}

RaceTiming trial_timing(milliseconds hook_delay, unsigned pulse_interval_ms, const Settle& settle) {
  RaceTiming timing;
  timing.settle = settle;
  timing.hook_delay = hook_delay;
  timing.delivery_wait = DELIVERY_WAIT;
  timing.delivery_poll = DELIVERY_POLL;
  timing.stop_wait = STOP_WAIT;
  timing.stop_poll = STOP_POLL;
  timing.pulse_interval_ms = pulse_interval_ms;
  return timing;
}

TrialResult judge_trial(const TrialSettings& settings, const RaceObservation& seen,
                        const std::optional<std::string>& panic_text, bool deadline_struck) {
  TrialResult result;
  result.settings = settings;
  result.send_done_ms = since(seen, seen.send_done);
  result.hook_done_ms = since(seen, seen.hook_done);
  result.stream_seen_ms = since(seen, seen.stream_seen);
  result.verdict_ms = since(seen, seen.verdict);
  result.listener_restarted = seen.listener_restarted;
  result.hook_check_killed = seen.hook_check_killed;
  if (seen.verdict) {
    result.stream_count = seen.stream_count;
    result.hook_count = seen.hook_count;
    result.stream_text = seen.stream_text;
    result.hook_text = seen.hook_text;
  }
  // A deadline that struck makes the trial failed whatever came after: its counts were
  // gathered from children that were cut short.
  if (deadline_struck) {
    result.outcome = Outcome::failed;
    result.failure = deadline_failure(settings, panic_text);
    return result;
  }
  if (seen.verdict) {
    result.outcome = classify(seen.stream_count, seen.hook_count);
    return result;
  }
  result.outcome = Outcome::failed;
  result.failure = panic_text.value_or("the run stopped before its verdict");
  return result;
}

MessageFate TrialResult::fate_of(const MessageHistory& message) const {
  std::uint64_t hooks = 0;
  for (const std::uint64_t count : message.hook_counts) hooks += count;
  return message_fate(message.send_code, message.stream_count, hooks);
}

std::uint64_t TrialResult::messages_with(MessageFate fate) const {
  return static_cast<std::uint64_t>(
      std::count_if(messages.begin(), messages.end(), [&](const MessageHistory& m) { return fate_of(m) == fate; }));
}

TrialResult judge_message_trial(const TrialSettings& settings, const MessageRaceObservation& seen,
                                const std::optional<std::string>& panic_text, bool deadline_struck) {
  TrialResult result;
  result.settings = settings;
  result.messages = seen.messages;
  if (!seen.messages.empty() && seen.messages.front().send_done_ms > 0) {
    result.send_done_ms = seen.messages.front().send_done_ms;
  }
  if (!seen.hook_done_ms.empty()) result.hook_done_ms = seen.hook_done_ms.front();
  if (deadline_struck) {
    result.outcome = Outcome::failed;
    result.failure = deadline_failure(settings, panic_text);
    return result;
  }
  if (!seen.verdict) {
    result.outcome = Outcome::failed;
    result.failure = panic_text.value_or("the run stopped before its verdict");
    return result;
  }
  result.stream_text = seen.stream_text;
  for (std::size_t i = 0; i < seen.hook_texts.size(); ++i) {
    if (seen.hook_texts.size() > 1) result.hook_text += "[hook check " + std::to_string(i + 1) + "]\n";
    result.hook_text += seen.hook_texts[i];
  }
  result.unexpected_lines = seen.unexpected_lines;
  for (const MessageHistory& message : seen.messages) {
    result.stream_count += message.stream_count;
    for (const std::uint64_t count : message.hook_counts) result.hook_count += count;
  }
  const auto failed_send = std::find_if(seen.messages.begin(), seen.messages.end(),
                                        [](const MessageHistory& m) { return m.send_code != 0; });
  if (failed_send != seen.messages.end() &&
      std::all_of(seen.messages.begin(), seen.messages.end(), [](const MessageHistory& m) { return m.send_code != 0; })) {
    result.outcome = Outcome::failed;
    result.failure = "every send failed; the first exited " + std::to_string(failed_send->send_code) +
                     ", stderr: " + failed_send->send_error;
    return result;
  }
  if (result.messages_with(MessageFate::duplicated) > 0) {
    result.outcome = Outcome::duplicated;
  } else if (result.messages_with(MessageFate::lost) > 0) {
    result.outcome = Outcome::lost;
  } else {
    result.outcome = result.messages_with(MessageFate::hook) > 0 ? Outcome::hook : Outcome::stream;
  }
  return result;
}

namespace {

// strace, with the faults of each invocation's role, for the invocations that have any.
std::array<std::vector<std::string>, PRODUCT_INVOCATIONS> tracers(const TrialSettings& settings) {
  constexpr std::array<FaultRole, PRODUCT_INVOCATIONS> ROLES{FaultRole::listener, FaultRole::send,
                                                             FaultRole::hook_check, FaultRole::stop};
  std::array<std::vector<std::string>, PRODUCT_INVOCATIONS> start_under;
  for (std::size_t invocation = 0; invocation < ROLES.size(); ++invocation) {
    std::vector<Fault> faults;
    std::vector<unsigned> delays;
    for (std::size_t i = 0; i < settings.faults.size(); ++i) {
      if (!settings.faults[i].applies_to(ROLES[invocation])) continue;
      faults.push_back(settings.faults[i]);
      delays.push_back(i < settings.fault_delay_ms.size() ? settings.fault_delay_ms[i] : 0);
    }
    if (faults.empty()) continue;
    start_under[invocation] = {std::string(TRACER)};
    for (std::string& arg : strace_arguments(faults, delays, std::string(TRACER_REPORT))) start_under[invocation].push_back(std::move(arg));
  }
  return start_under;
}

}  // namespace

TrialResult run_trial(const TrialSettings& settings, DeadlineWatch& watch) {
  const std::shared_ptr<DeadlineWatch::Watched> watched =
      watch.watch(DeadlineWatch::Clock::now() + settings.deadline);
  RaceObservation seen;
  RaceSetup setup;
  setup.timing = settings.timing;
  setup.product.exe = settings.product;
  setup.product.run_registry = &watched->registry;
  setup.product.start_under = tracers(settings);
  setup.product.one_processor = settings.one_cpu;
  setup.observation = &seen;
  setup.end_listener_on_failure = true;
  const auto killed = [&](FaultRole role) {
    return std::any_of(settings.faults.begin(), settings.faults.end(), [role](const Fault& fault) {
      return fault.applies_to(role) && fault.action.kind == FaultAction::Kind::kill;
    });
  };
  setup.listener_may_be_killed = killed(FaultRole::listener);
  setup.hook_check_may_be_killed = killed(FaultRole::hook_check);
  MessageRaceObservation seen_messages;
  std::optional<std::string> panic_text;
  try {
    // The scenario's failure report is not wanted on standard error: its message travels
    // with the panic.
    const std::optional<Panic> panic = run_catching_panic([&] {
      if (settings.many_messages()) {
        run_message_race(setup, settings.plan, seen_messages);
      } else {
        run_race(setup);
      }
    });
    if (panic) panic_text = panic->has_text() ? panic->text() : "panic payload of type " + panic->type_name();
  } catch (const std::exception& error) {
    panic_text = std::string("unexpected error: ") + error.what();
  }
  watch.unwatch(watched);
  if (settings.many_messages()) return judge_message_trial(settings, seen_messages, panic_text, watched->struck.load());
  return judge_trial(settings, seen, panic_text, watched->struck.load());
}

}  // namespace skorrel::explore
