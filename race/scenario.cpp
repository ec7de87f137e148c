#include "race/scenario.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "failure/panic.h"
#include "platform/file_io.h"
#include "race/collector.h"
#include "race/isolated_home.h"
#include "race/launcher.h"
#include "race/scenario_steps.h"
#include "race/unique_name.h"
#include "text/occurrences.h"
#include "text/quoted.h"
#include "text/utf8.h"

namespace skorrel {
namespace detail {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The session the listener announced in the agent's info.json; read once, no retry.
std::string read_session_id(const std::filesystem::path& home, const std::string& agent_name) {
  const std::filesystem::path path = home / ".kesh" / "morvery" / agent_name / "info.json";
  std::string content;
  try {
    content = platform::read_file(path);
  } catch (const std::exception& error) {
    panic_failed_operation("info.json missing", error.what());
  }
  if (!text::is_valid_utf8(content)) {
    panic_failed_operation("info.json missing", "the file is not valid UTF-8");
  }
  nlohmann::json document;
  try {
    document = nlohmann::json::parse(content);
  } catch (const std::exception& error) {
    panic_failed_operation("info.json parse", error.what());
  }
  if (!document.is_object()) panic("session_id field missing");
  const auto member = document.find("session_id");
  if (member == document.end() || !member->is_string()) panic("session_id field missing");
  return member->get<std::string>();
}

namespace {

// Whether the listener has announced a session yet: read_session_id would succeed now.
bool session_announced(const std::filesystem::path& home, const std::string& agent_name) {
  try {
    const std::string content =
        platform::read_file(home / ".kesh" / "morvery" / agent_name / "info.json");
    if (!text::is_valid_utf8(content)) return false;
    const nlohmann::json document = nlohmann::json::parse(content);
    const auto member = document.is_object() ? document.find("session_id") : document.end();
    return member != document.end() && member->is_string();
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

// A listener that has not announced itself in time fails in read_session_id as after the
// fixed pause.
void settle(const RaceTiming& timing, const std::filesystem::path& home, const std::string& agent_name) {
  if (!timing.settle.until_ready) {
    std::this_thread::sleep_for(timing.settle.time);
    return;
  }
  for (const Clock::time_point deadline = Clock::now() + timing.settle.time; Clock::now() < deadline;) {
    if (session_announced(home, agent_name)) return;
    std::this_thread::sleep_for(timing.ready_poll);
  }
}

// Ends the listener and every process it started, then waits for the reader to reach the
// end of its output, at most LISTENER_OUTPUT_END_WAIT; false when it has not (the reader is
// then left to the collector's release, which detaches it).
bool end_listener(StreamCollector& collector) noexcept {
  try {
    collector.listener.kill();
  } catch (const std::exception&) {
  }
  try {
    collector.listener.wait();
  } catch (const std::exception&) {
  }
  return collector.wait_reader_end(LISTENER_OUTPUT_END_WAIT);
}

}  // namespace detail

namespace {

using namespace detail;

// Hands the reader's sighting of the token to the observation however the run ends, so that
// a run stopped by a failure reports it as well as one that reaches its verdict.
class SightingReport {
 public:
  SightingReport(StreamCollector& collector, RaceObservation& seen) : collector_(collector), seen_(seen) {}
  SightingReport(const SightingReport&) = delete;
  SightingReport& operator=(const SightingReport&) = delete;
  ~SightingReport() {
    try {
      seen_.stream_seen = collector_.first_sighting();
    } catch (const std::exception&) {
      // A poisoned text: a failure of its own, already on its way.
    }
  }

 private:
  StreamCollector& collector_;
  RaceObservation& seen_;
};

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

}  // namespace

void run_race(const RaceSetup& setup) {
  const RaceTiming& timing = setup.timing;
  RaceObservation unobserved;
  RaceObservation& seen = setup.observation != nullptr ? *setup.observation : unobserved;
  seen.started = Clock::now();
  // Locals are declared in the order of creation, so that a failure at any step releases
  // them in reverse: the collector (detaching a running reader) before the home.
  const IsolatedHome home = setup_isolated_home(setup.product.exe);
  const std::string agent_name = unique_name("skorrel");
  StreamCollector collector = StreamCollector::start(home.path(), agent_name, setup.product, timing.pulse_interval_ms);
  // Declared before the listener's end on failure, so that it reads the sighting after it.
  const SightingReport sighting_report(collector, seen);
  // The listener started in place of one that a fault killed, when one was.
  std::optional<StreamCollector> fresh;
  ListenerEndOnFailure end_on_failure(collector, fresh, setup.end_listener_on_failure);

  settle(timing, home.path(), agent_name);
  const std::string session_id = read_session_id(home.path(), agent_name);
  const std::string token = "RACE_TOKEN_" + unique_name("body");
  // The token is new, so no line gathered before can hold it.
  collector.watch_for(token);

  const SendResult send = run_send(home.path(), agent_name, token, setup.product);
  seen.send_done = Clock::now();
  assert_eq(send.code, 0, "send must exit 0; stderr: " + text::decode_utf8_lossy(send.stderr_bytes));

  std::this_thread::sleep_for(timing.hook_delay);
  const HookCheckResult hook = run_hook_check(home.path(), session_id, setup.product);
  seen.hook_done = Clock::now();
  seen.hook_check_killed = hook.signal.has_value();
  if (!(setup.hook_check_may_be_killed && hook.signal)) assert_eq(hook.code, 0, "hook-check must always exit 0");

  const auto restart_dead_listener = [&] {
    if (!setup.listener_may_be_killed || fresh) return;
    if (collector.listener.try_wait().state == platform::ExitCheck::State::running) return;
    ProductRun untraced = setup.product;
    untraced.start_under[static_cast<std::size_t>(ProductInvocation::listener)].clear();
    fresh.emplace(StreamCollector::start(home.path(), agent_name, untraced, timing.pulse_interval_ms));
    fresh->watch_for(token);
    seen.listener_restarted = true;
  };
  // Not seeing the token in time is no failure by itself: the verdict judges the counts.
  // When it was delivered is the reader's to tell, not this wait's. A fresh listener gets
  // the whole wait to deliver what the dead one left, whoever delivered it before.
  for (const Clock::time_point deadline = Clock::now() + timing.delivery_wait; Clock::now() < deadline;) {
    restart_dead_listener();
    if (fresh ? text::contains(fresh->snapshot(), token)
              : text::contains(collector.snapshot(), token) || text::contains(hook.stdout_text, token)) {
      break;
    }
    std::this_thread::sleep_for(timing.delivery_poll);
  }

  run_stop(home.path(), agent_name, setup.product);
  const auto ended = [](StreamCollector& listener) {
    return listener.listener.try_wait().state != platform::ExitCheck::State::running;
  };
  for (const Clock::time_point deadline = Clock::now() + timing.stop_wait; Clock::now() < deadline;) {
    if (ended(collector) && (!fresh || ended(*fresh))) break;
    std::this_thread::sleep_for(timing.stop_poll);
  }
  // Whatever the listeners did, they are gone after this, with everything they started, so
  // the readers reach the ends of their outputs and the snapshots below are final. A
  // process that escaped a listener's tree and still holds its output fails the run instead.
  end_on_failure.dismiss();
  const bool first_ended = end_listener(collector);
  const bool fresh_ended = !fresh || end_listener(*fresh);
  if (!first_ended || !fresh_ended) panic(std::string(LISTENER_OUTPUT_HELD));

  // The observation holds the run's one copy of the stream text, which may run to hundreds
  // of megabytes; the verdict's message quotes it from there. Each snapshot ends with a
  // line feed, so no token spans the two.
  seen.stream_text = collector.snapshot();
  if (fresh) seen.stream_text += fresh->snapshot().view();
  seen.hook_text = hook.stdout_text;
  seen.stream_count = text::count_occurrences(seen.stream_text, token);
  seen.hook_count = text::count_occurrences(seen.hook_text, token);
  seen.verdict = Clock::now();
  const std::uint64_t stream_count = seen.stream_count;
  const std::uint64_t hook_count = seen.hook_count;
  // The message is made only when it is shown: quoted, the stream text may be several
  // times its size.
  if (stream_count + hook_count != 1) {
    assert_eq(stream_count + hook_count, std::uint64_t{1},
              "exactly-once invariant violated: stream_count=" + std::to_string(stream_count) +
                  " hook_count=" + std::to_string(hook_count) + " (expected total=1)\nstream stdout: " +
                  text::quoted(seen.stream_text) + "\nhook stdout: " + text::quoted(seen.hook_text));
  }
}

void stream_and_hook_check_deliver_exactly_once() { run_race(RaceSetup{}); }

}  // namespace skorrel
