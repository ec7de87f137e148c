#include "race/message_race.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <set>
#include <thread>

#include "failure/panic.h"
#include "race/collector.h"
#include "race/isolated_home.h"
#include "race/launcher.h"
#include "race/scenario_steps.h"
#include "race/unique_name.h"
#include "text/occurrences.h"
#include "text/utf8.h"

namespace skorrel {
namespace {

using Clock = RaceObservation::Clock;

double since(Clock::time_point started, Clock::time_point when) {
  return std::chrono::duration<double, std::milli>(when - started).count();
}

// The senders' progress, shared with the thread that runs the hook checks.
struct Sending {
  std::mutex mutex;
  std::condition_variable changed;
  bool first_done = false;
  unsigned running = 0;
  // What stopped a sender, rethrown on the run's own thread.
  std::exception_ptr failure;
};

// Sender `sender` (from 1) of `plan.senders` sends messages sender, sender + K, ... one after
// the other.
void send_share(unsigned sender, const MessagePlan& plan, const std::filesystem::path& home,
                const std::string& agent_name, const ProductRun& product, MessageRaceObservation& seen,
                Sending& sending) {
  try {
    for (std::size_t index = sender - 1; index < seen.messages.size(); index += plan.senders) {
      MessageHistory& message = seen.messages[index];
      message.send_started_ms = since(seen.started, Clock::now());
      const SendResult sent = run_send(home, agent_name, message.token, product);
      message.send_done_ms = since(seen.started, Clock::now());
      message.send_code = sent.code;
      message.send_error = text::decode_utf8_lossy(sent.stderr_bytes);
      const std::lock_guard lock(sending.mutex);
      sending.first_done = true;
      sending.changed.notify_all();
    }
  } catch (...) {
    const std::lock_guard lock(sending.mutex);
    if (!sending.failure) sending.failure = std::current_exception();
  }
  const std::lock_guard lock(sending.mutex);
  --sending.running;
  sending.first_done = true;  // a sender that stopped early must not hold the hook checks
  sending.changed.notify_all();
}

// The lines of `text` that hold the token prefix without being one of `tokens`.
void collect_unexpected(const std::string& text, const std::set<std::string>& tokens, std::vector<std::string>& out) {
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line.find(TOKEN_PREFIX) != std::string::npos && !tokens.contains(line)) out.push_back(line);
  }
}

// Joins the senders however the run ends: a failure of the run's own thread must not leave
// them running with references into its frame.
class Senders {
 public:
  ~Senders() {
    for (std::thread& thread : threads) {
      if (thread.joinable()) thread.join();
    }
  }
  std::vector<std::thread> threads;
};

}  // namespace

void run_message_race(const RaceSetup& setup, const MessagePlan& plan, MessageRaceObservation& seen) {
  const RaceTiming& timing = setup.timing;
  seen.started = Clock::now();
  const IsolatedHome home = setup_isolated_home(setup.product.exe);
  const std::string agent_name = unique_name("skorrel");
  StreamCollector collector =
      StreamCollector::start(home.path(), agent_name, setup.product, timing.pulse_interval_ms);
  // Ended however the run ends, when asked, before the home goes.
  struct EndOnFailure {
    StreamCollector& collector;
    bool wanted;
    ~EndOnFailure() {
      if (wanted) detail::end_listener(collector);
    }
  } end_on_failure{collector, setup.end_listener_on_failure};

  detail::settle(timing, home.path(), agent_name);
  const std::string session_id = detail::read_session_id(home.path(), agent_name);
  // One unique name, numbered: tokens made in a loop could share a clock reading, and numbers
  // of one width keep any token from being the start of another.
  std::set<std::string> tokens;
  seen.messages.resize(plan.messages);
  const std::string base = std::string(TOKEN_PREFIX) + unique_name("body");
  const std::size_t width = std::to_string(plan.messages).size();
  for (std::size_t i = 0; i < seen.messages.size(); ++i) {
    const std::string number = std::to_string(i + 1);
    seen.messages[i].token = base + "_" + std::string(width - number.size(), '0') + number;
    seen.messages[i].sender = static_cast<unsigned>(i % plan.senders) + 1;
    tokens.insert(seen.messages[i].token);
  }

  Sending sending;
  sending.running = plan.senders;
  std::vector<HookCheckResult> hooks;
  {
    Senders senders;
    for (unsigned sender = 1; sender <= plan.senders; ++sender) {
      senders.threads.emplace_back(send_share, sender, std::cref(plan), std::cref(home.path()), std::cref(agent_name),
                                   std::cref(setup.product), std::ref(seen), std::ref(sending));
    }
    {
      std::unique_lock lock(sending.mutex);
      sending.changed.wait(lock, [&] { return sending.first_done; });
    }
    for (unsigned check = 0; check < plan.hook_checks; ++check) {
      std::this_thread::sleep_for(timing.hook_delay);
      hooks.push_back(run_hook_check(home.path(), session_id, setup.product));
      seen.hook_done_ms.push_back(since(seen.started, Clock::now()));
      assert_eq(hooks.back().code, 0, "hook-check must always exit 0");
    }
  }
  if (sending.failure) std::rethrow_exception(sending.failure);

  // Every message that was sent is waited for, at most the delivery wait.
  const auto all_seen = [&] {
    const TextSnapshot stream = collector.snapshot();
    for (const MessageHistory& message : seen.messages) {
      if (message.send_code != 0) continue;
      bool found = text::contains(stream, message.token);
      for (const HookCheckResult& hook : hooks) found = found || text::contains(hook.stdout_text, message.token);
      if (!found) return false;
    }
    return true;
  };
  for (const Clock::time_point deadline = Clock::now() + timing.delivery_wait; Clock::now() < deadline;) {
    if (all_seen()) break;
    std::this_thread::sleep_for(timing.delivery_poll);
  }

  run_stop(home.path(), agent_name, setup.product);
  for (const Clock::time_point deadline = Clock::now() + timing.stop_wait; Clock::now() < deadline;) {
    if (collector.listener.try_wait().state != platform::ExitCheck::State::running) break;
    std::this_thread::sleep_for(timing.stop_poll);
  }
  end_on_failure.wanted = false;
  if (!detail::end_listener(collector)) panic(std::string(LISTENER_OUTPUT_HELD));

  seen.stream_text = collector.snapshot();
  for (const HookCheckResult& hook : hooks) seen.hook_texts.push_back(hook.stdout_text);
  for (MessageHistory& message : seen.messages) {
    message.stream_count = text::count_occurrences(seen.stream_text, message.token);
    for (const std::string& hook_text : seen.hook_texts) {
      message.hook_counts.push_back(text::count_occurrences(hook_text, message.token));
    }
  }
  collect_unexpected(seen.stream_text, tokens, seen.unexpected_lines);
  for (const std::string& hook_text : seen.hook_texts) collect_unexpected(hook_text, tokens, seen.unexpected_lines);
  seen.verdict = true;
}

}  // namespace skorrel
