#include "race/scenario.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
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
// from being the start of another.
void make_tokens(const RacePlan& plan, std::vector<MessageHistory>& messages) {
  const std::string base = std::string(TOKEN_PREFIX) + unique_name("body");
  messages.resize(std::max(plan.messages, 1U));
  const std::size_t width = std::to_string(messages.size()).size();
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const std::string number = std::to_string(i + 1);
    messages[i].token = messages.size() == 1 ? base : base + "_" + std::string(width - number.size(), '0') + number;
    messages[i].sender = static_cast<unsigned>(i % std::max(plan.senders, 1U)) + 1;
  }
}

std::optional<ProcessEnd> end_of(StreamCollector& listener) {
  const platform::ExitCheck check = listener.listener.try_wait();
  if (check.state != platform::ExitCheck::State::exited) return std::nullopt;
  return ProcessEnd{check.code, check.signal};
}

// What a listener that has not announced its session shows of the reason: how it ended, if it
// has, and the end of its standard error.
std::string why_no_session(StreamCollector& listener) {
  std::string why;
  const std::optional<ProcessEnd> end = end_of(listener);
  if (end) why = "the listener " + end->text();
  // A listener that has ended has written all it will, and its output ends at once, unless a
  // process it started holds it; one still running may have said why so far.
  const std::string errors = listener.error_tail(end ? std::chrono::milliseconds(200) : std::chrono::milliseconds(0));
  if (!errors.empty()) {
    why += std::string(why.empty() ? "" : "; ") + "its standard error ends with " + text::quoted(errors);
  }
  return why.empty() ? why : " (" + why + ")";
}

// Adds one output's unexpected lines to the run's, within the bound of one output's.
void add_unexpected(RaceObservation& seen, std::pair<std::vector<std::string>, std::uint64_t> found) {
  for (std::string& line : found.first) {
    if (seen.unexpected_lines.size() < TokenTally::MAX_UNEXPECTED_LINES) {
      seen.unexpected_lines.push_back(std::move(line));
    } else {
      ++seen.unexpected_left_out;
    }
  }
  seen.unexpected_left_out += found.second;
}

// The tokens of the run's messages, in their order.
std::vector<std::string> tokens_of(const std::vector<MessageHistory>& messages) {
  std::vector<std::string> tokens;
  for (const MessageHistory& message : messages) tokens.push_back(message.token);
  return tokens;
}

}  // namespace

void run_race(const RaceSetup& setup, RaceObservation& seen) {
  const RaceTiming& timing = setup.timing;
  seen = RaceObservation{};
  seen.started = RaceClock::now();
  seen.started_wall_us = std::chrono::duration_cast<std::chrono::microseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
  const auto step = [&seen](std::string what) {
    seen.steps.push_back({std::move(what), seen.since_start(RaceClock::now())});
  };
  // Locals are declared in the order of creation, so that a failure at any step releases
  // them in reverse: the collector (detaching a running reader) before the home.
  const IsolatedHome home = setup_isolated_home(setup.product.exe);
  seen.home = home.path();
  const std::string agent_name = unique_name("skorrel");
  seen.agent_dir = detail::agent_directory(home.path(), agent_name);
  const OutputReading reading{setup.invalid_lines, setup.keep_stream, std::string(TOKEN_PREFIX),
                              setup.keep_listener_errors};
  StreamCollector collector =
      StreamCollector::start(home.path(), agent_name, setup.product, timing.pulse_interval_ms, 1, reading);
  step("listener started");
  // The listener started in place of one that ended early, when one was.
  std::optional<StreamCollector> fresh;
  ListenerEndOnFailure end_on_failure(collector, fresh, setup.end_listener_on_failure);

  const Waits waits(setup.deadline);
  // A settle until ready that ran out says how long it waited: a slow product needs a longer one.
  // Only a run that says why a listener gave no session stops its settle when the listener
  // fails; the race test's settle is as it always was. A launcher that exits 0 may have left
  // the listener running in its place, still to write its session.
  const auto listener_ended = [&collector] {
    const std::optional<ProcessEnd> end = end_of(collector);
    return end && !end->ok();
  };
  std::string missing = settle(timing, waits, home.path(), agent_name,
                               setup.keep_listener_errors ? std::function<bool()>(listener_ended) : nullptr)
                            ? std::string("info.json missing")
                            : "info.json missing " + std::to_string(timing.settle.time.count()) +
                                  " ms after the listener started";
  if (setup.keep_listener_errors) missing += why_no_session(collector);
  const std::string session_id = read_session_id(home.path(), agent_name, missing);
  step("listener ready");
  // The tokens are new, so no line gathered before can hold one.
  make_tokens(setup.plan, seen.messages);
  const std::vector<std::string> tokens = tokens_of(seen.messages);
  collector.watch_for(tokens);

  {
    Sends sends(setup, home.path(), agent_name, seen);
    if (setup.stop_at_bad_exit && seen.messages.size() == 1) {
      const MessageHistory& sent = seen.messages.front();
      assert_eq(sent.send_end->code, 0, "send must exit 0; stderr: " + sent.send_error);
    }
    sends.wait_first();
    for (unsigned check = 1; check <= std::max(setup.plan.hook_checks, 1U); ++check) {
      waits.pause(timing.hook_delay, "the hook delay before hook check " + std::to_string(check));
      HookCheckResult hook =
          run_hook_check(home.path(), session_id, setup.product, check, setup.keep_send_and_hook_output);
      HookCheckRun& run = seen.hook_checks.emplace_back();
      run.done_ms = seen.since_start(RaceClock::now());
      run.started_ms = seen.since_start(hook.started);
      run.end = hook.end();
      run.stdout_text = std::move(hook.stdout_text);
      run.stdout_dropped = hook.stdout_dropped;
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
    untraced.start_under = setup.fresh_listener_under;
    fresh.emplace(StreamCollector::start(home.path(), agent_name, untraced, timing.pulse_interval_ms, 2, reading));
    step("fresh listener started");
    fresh->watch_for(tokens);
    seen.listener_restarted = true;
  };
  // Every message whose send succeeded is waited for; a fresh listener must deliver it
  // itself, whoever delivered it before. Not seeing one in time is no failure by itself:
  // the caller judges the counts. When it was delivered is the reader's to tell, not this
  // wait's.
  const auto all_seen = [&] {
    const std::vector<TokenTally::Copies> stream = fresh ? fresh->copies() : collector.copies();
    std::size_t index = 0;
    return std::all_of(seen.messages.begin(), seen.messages.end(), [&](const MessageHistory& message) {
      const std::size_t i = index++;
      if (!message.send_end || !message.send_end->ok()) return true;
      if (stream[i].count > 0) return true;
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

  step("stop started");
  run_stop(home.path(), agent_name, setup.product);
  step("stop done");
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
  step(fresh ? "listeners ended" : "listener ended");

  // The observation holds the run's one copy of the stream text, which may run to hundreds
  // of megabytes unless an excerpt is kept. Each text ends with a line feed.
  seen.stream_text = collector.kept_text();
  if (fresh) seen.stream_text += fresh->kept_text();
  seen.stream_text_excerpted = setup.keep_stream == TextKeeping::excerpt;
  const std::vector<TokenTally::Copies> first_copies = collector.copies();
  const std::vector<TokenTally::Copies> fresh_copies = fresh ? fresh->copies() : std::vector<TokenTally::Copies>();
  std::vector<TokenTally> hooks;
  for (const HookCheckRun& hook : seen.hook_checks) {
    TokenTally& tally = hooks.emplace_back(std::string(TOKEN_PREFIX));
    tally.watch_for(tokens);
    std::string_view text = hook.stdout_text;
    while (!text.empty()) {
      const std::size_t end = std::min(text.find('\n'), text.size());
      tally.count_line(text.substr(0, end));
      text.remove_prefix(std::min(end + 1, text.size()));
    }
  }
  for (std::size_t i = 0; i < seen.messages.size(); ++i) {
    MessageHistory& message = seen.messages[i];
    message.stream_count = first_copies[i].count + (fresh ? fresh_copies[i].count : 0);
    for (const TokenTally& hook : hooks) message.hook_counts.push_back(hook.copies()[i].count);
    // The first listener's sighting, else the fresh one's.
    std::optional<RaceClock::time_point> sighted = first_copies[i].first_seen;
    if (!sighted && fresh) sighted = fresh_copies[i].first_seen;
    if (sighted) message.stream_seen_ms = seen.since_start(*sighted);
  }
  add_unexpected(seen, collector.unexpected_lines());
  if (fresh) add_unexpected(seen, fresh->unexpected_lines());
  for (const TokenTally& hook : hooks) add_unexpected(seen, {hook.unexpected_lines(), hook.unexpected_left_out()});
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
