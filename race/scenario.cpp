#include "race/scenario.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "failure/panic.h"
#include "race/collector.h"
#include "race/isolated_home.h"
#include "race/launcher.h"
#include "race/scenario_steps.h"
#include "race/sends.h"
#include "race/unique_name.h"
#include "text/occurrences.h"
#include "text/quoted.h"

namespace skorrel {
namespace {

using namespace detail;

// Ends the listeners of a run that stops before its verdict, when the run asked for it.
class ListenerEndOnFailure {
 public:
  ListenerEndOnFailure(StreamCollector& collector, std::optional<StreamCollector>& fresh, bool wanted)
      : collector_(collector), fresh_(fresh), wanted_(wanted), exceptions_(std::uncaught_exceptions()) {}
  ListenerEndOnFailure(const ListenerEndOnFailure&) = delete;
  ListenerEndOnFailure& operator=(const ListenerEndOnFailure&) = delete;
  ~ListenerEndOnFailure() {
    if (!wanted_ || std::uncaught_exceptions() == exceptions_) return;
    end_listener(collector_);
    if (fresh_) end_listener(*fresh_);
  }
  // The run ends its listeners itself from here on.
  void dismiss() noexcept { wanted_ = false; }

 private:
  StreamCollector& collector_;
  std::optional<StreamCollector>& fresh_;
  bool wanted_;
  int exceptions_;
};

// The messages' tokens: one unique name, and with several messages its number after it.
// Tokens made in a loop could share a clock reading; numbers of one width keep any token
// from being the start of another. The base, a part of every token, is what the readers
// watch for.
std::string make_tokens(const RacePlan& plan, std::vector<MessageHistory>& messages) {
  const std::string base = std::string(TOKEN_PREFIX) + unique_name("body");
  messages.resize(std::max(plan.messages, 1U));
  const std::size_t width = std::to_string(messages.size()).size();
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const std::string number = std::to_string(i + 1);
    messages[i].token = messages.size() == 1 ? base : base + "_" + std::string(width - number.size(), '0') + number;
    messages[i].sender = static_cast<unsigned>(i % std::max(plan.senders, 1U)) + 1;
  }
  return base;
}

std::optional<ProcessEnd> end_of(StreamCollector& listener) {
  const platform::ExitCheck check = listener.listener.try_wait();
  if (check.state != platform::ExitCheck::State::exited) return std::nullopt;
  return ProcessEnd{check.code, check.signal};
}

// The lines of `text` that hold the token prefix where no sent token accounts for it.
void collect_unexpected(std::string_view text, const std::vector<MessageHistory>& messages,
                        std::vector<std::string>& out) {
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string_view line = text.substr(at, end - at);
    at = end + 1;
    if (line.find(TOKEN_PREFIX) == std::string_view::npos) continue;
    std::string rest(line);
    for (const MessageHistory& message : messages) {
      for (std::size_t found; (found = rest.find(message.token)) != std::string::npos;) {
        rest.erase(found, message.token.size());
      }
    }
    if (rest.find(TOKEN_PREFIX) != std::string::npos) out.emplace_back(line);
  }
}

// Each message's first sighting in a listener's output whose text begins at `base` of the
// run's stream text.
void time_sightings(RaceObservation& seen, StreamCollector& listener, std::size_t base) {
  const std::string_view text = seen.stream_text;
  for (const SharedText::Sighting& sighting : listener.sightings()) {
    const std::size_t begin = base + sighting.offset;
    if (begin >= text.size()) continue;
    const std::string_view line = text.substr(begin, text.find('\n', begin) - begin);
    for (MessageHistory& message : seen.messages) {
      if (!message.stream_seen_ms && line.find(message.token) != std::string_view::npos) {
        message.stream_seen_ms = seen.since_start(sighting.time);
      }
    }
  }
}

}  // namespace

void run_race(const RaceSetup& setup, RaceObservation& seen) {
  const RaceTiming& timing = setup.timing;
  seen = RaceObservation{};
  seen.started = RaceClock::now();
  // Locals are declared in the order of creation, so that a failure at any step releases
  // them in reverse: the collector (detaching a running reader) before the home.
  const IsolatedHome home = setup_isolated_home(setup.product.exe);
  seen.home = home.path();
  const std::string agent_name = unique_name("skorrel");
  StreamCollector collector = StreamCollector::start(home.path(), agent_name, setup.product, timing.pulse_interval_ms,
                                                     1, setup.invalid_lines);
  // The listener started in place of one that ended early, when one was.
  std::optional<StreamCollector> fresh;
  ListenerEndOnFailure end_on_failure(collector, fresh, setup.end_listener_on_failure);

  const Waits waits(setup.deadline);
  // A settle until ready that ran out says how long it waited: a slow product needs a longer one.
  const std::string missing = settle(timing, waits, home.path(), agent_name)
                                  ? std::string("info.json missing")
                                  : "info.json missing " + std::to_string(timing.settle.time.count()) +
                                        " ms after the listener started";
  const std::string session_id = read_session_id(home.path(), agent_name, missing);
  // The tokens are new, so no line gathered before can hold one.
  const std::string base = make_tokens(setup.plan, seen.messages);
  collector.watch_for(base);

  {
    Sends sends(setup, home.path(), agent_name, seen);
    if (setup.stop_at_bad_exit && seen.messages.size() == 1) {
      const MessageHistory& sent = seen.messages.front();
      assert_eq(sent.send_end->code, 0, "send must exit 0; stderr: " + sent.send_error);
    }
    sends.wait_first();
    for (unsigned check = 1; check <= std::max(setup.plan.hook_checks, 1U); ++check) {
      waits.pause(timing.hook_delay, "the hook delay before hook check " + std::to_string(check));
      HookCheckResult hook = run_hook_check(home.path(), session_id, setup.product, check);
      HookCheckRun& run = seen.hook_checks.emplace_back();
      run.done_ms = seen.since_start(RaceClock::now());
      run.started_ms = seen.since_start(hook.started);
      run.end = hook.end();
      run.stdout_text = std::move(hook.stdout_text);
      if (setup.stop_at_bad_exit) assert_eq(run.end.code, 0, "hook-check must always exit 0");
    }
    sends.finish();
  }
  if (setup.stop_at_bad_exit) {
    for (const MessageHistory& sent : seen.messages) {
      assert_eq(sent.send_end->code, 0, "send must exit 0; stderr: " + sent.send_error);
    }
  }

  const auto restart_dead_listener = [&] {
    if (!setup.restart_dead_listener || fresh) return;
    seen.listener_end = end_of(collector);
    if (!seen.listener_end) return;
    ProductRun untraced = setup.product;
    untraced.start_under = nullptr;
    fresh.emplace(StreamCollector::start(home.path(), agent_name, untraced, timing.pulse_interval_ms, 2,
                                         setup.invalid_lines));
    fresh->watch_for(base);
    seen.listener_restarted = true;
  };
  // Every message whose send succeeded is waited for; a fresh listener must deliver it
  // itself, whoever delivered it before. Not seeing one in time is no failure by itself:
  // the caller judges the counts. When it was delivered is the reader's to tell, not this
  // wait's.
  const auto all_seen = [&] {
    const TextSnapshot stream = fresh ? fresh->snapshot() : collector.snapshot();
    return std::all_of(seen.messages.begin(), seen.messages.end(), [&](const MessageHistory& message) {
      if (!message.send_end || !message.send_end->ok()) return true;
      if (text::contains(stream, message.token)) return true;
      return !fresh && std::any_of(seen.hook_checks.begin(), seen.hook_checks.end(), [&](const HookCheckRun& hook) {
        return text::contains(hook.stdout_text, message.token);
      });
    });
  };
  for (const RaceClock::time_point deadline = waits.until(timing.delivery_wait); RaceClock::now() < deadline;) {
    restart_dead_listener();
    if (all_seen()) break;
    std::this_thread::sleep_for(timing.delivery_poll);
  }
  waits.check("the delivery wait");
  waits.pause(timing.linger, "the linger");
  if (!seen.listener_end) seen.listener_end = end_of(collector);

  run_stop(home.path(), agent_name, setup.product);
  const auto ended = [](StreamCollector& listener) {
    return listener.listener.try_wait().state != platform::ExitCheck::State::running;
  };
  for (const RaceClock::time_point deadline = waits.until(timing.stop_wait); RaceClock::now() < deadline;) {
    if (ended(collector) && (!fresh || ended(*fresh))) break;
    std::this_thread::sleep_for(timing.stop_poll);
  }
  if (!ended(collector) || (fresh && !ended(*fresh))) waits.check("the stop wait");
  // Whatever the listeners did, they are gone after this, with everything they started, so
  // the readers reach the ends of their outputs and the snapshots below are final. A
  // process that escaped a listener's tree and still holds its output fails the run instead.
  end_on_failure.dismiss();
  const bool first_ended = end_listener(collector);
  const bool fresh_ended = !fresh || end_listener(*fresh);
  if (!first_ended || !fresh_ended) panic(std::string(LISTENER_OUTPUT_HELD));

  // The observation holds the run's one copy of the stream text, which may run to hundreds
  // of megabytes. Each snapshot ends with a line feed, so no token spans the two.
  seen.stream_text = collector.snapshot();
  const std::size_t fresh_base = seen.stream_text.size();
  if (fresh) seen.stream_text += fresh->snapshot().view();
  for (MessageHistory& message : seen.messages) {
    message.stream_count = text::count_occurrences(seen.stream_text, message.token);
    for (const HookCheckRun& hook : seen.hook_checks) {
      message.hook_counts.push_back(text::count_occurrences(hook.stdout_text, message.token));
    }
  }
  time_sightings(seen, collector, 0);
  if (fresh) time_sightings(seen, *fresh, fresh_base);
  collect_unexpected(seen.stream_text, seen.messages, seen.unexpected_lines);
  for (const HookCheckRun& hook : seen.hook_checks) {
    collect_unexpected(hook.stdout_text, seen.messages, seen.unexpected_lines);
  }
  seen.verdict_ms = seen.since_start(RaceClock::now());
}

void stream_and_hook_check_deliver_exactly_once() {
  RaceObservation seen;
  run_race(RaceSetup{}, seen);
  const std::uint64_t stream_count = seen.messages.front().stream_count;
  const std::uint64_t hook_count = seen.messages.front().hook_counts.front();
  // The message is made only when it is shown: quoted, the stream text may be several
  // times its size.
  if (stream_count + hook_count != 1) {
    assert_eq(stream_count + hook_count, std::uint64_t{1},
              "exactly-once invariant violated: stream_count=" + std::to_string(stream_count) +
                  " hook_count=" + std::to_string(hook_count) + " (expected total=1)\nstream stdout: " +
                  text::quoted(seen.stream_text) +
                  "\nhook stdout: " + text::quoted(seen.hook_checks.front().stdout_text));
  }
}

}  // namespace skorrel
