#pragma once
// The delivery race: a message sent to an agent whose listener runs, followed at once by
// the host's hook check, must be delivered exactly once.
//
// One scenario, run by a plan: the race test runs it with one message and its own fixed
// timing, then checks exactly-once; the race explorer (explore/) runs it many times with
// other plans and timings and judges each run's RaceObservation by the guarantee asked for.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "race/collector.h"
#include "race/launcher.h"

namespace skorrel {

// The race test's settle pause, which is also the longest wait of a settle until ready.
inline constexpr std::chrono::milliseconds DEFAULT_SETTLE{500};

// How the listener settles between its start and the reading of its info.json: a fixed
// pause of `time`, or, when `until_ready`, until the file is readable, within `time`.
struct Settle {
  bool until_ready = false;
  std::chrono::milliseconds time = DEFAULT_SETTLE;

  static Settle pause(std::chrono::milliseconds time) { return Settle{false, time}; }
  static Settle ready(std::chrono::milliseconds limit = DEFAULT_SETTLE) { return Settle{true, limit}; }
  // "ready" (within DEFAULT_SETTLE), "ready=MS", or the pause in whole milliseconds.
  std::string text() const {
    if (!until_ready) return std::to_string(time.count());
    return time == DEFAULT_SETTLE ? "ready" : "ready=" + std::to_string(time.count());
  }
  friend bool operator==(const Settle&, const Settle&) = default;
};

// The race's pauses, deadlines and poll intervals. The defaults are the race test's.
struct RaceTiming {
  Settle settle;
  std::chrono::milliseconds ready_poll{1};
  // Between the send's end and the hook check; between one hook check's end and the next.
  std::chrono::milliseconds hook_delay{50};
  std::chrono::milliseconds delivery_wait{2000};
  std::chrono::milliseconds delivery_poll{100};
  // Once every message sent has been seen (or the delivery wait is over), every output is
  // gathered for this long more before the stop, so that a copy printed late still counts.
  std::chrono::milliseconds linger{0};
  std::chrono::milliseconds stop_wait{12000};
  std::chrono::milliseconds stop_poll{200};
  // Handed to the listener as its --pulse-interval.
  unsigned pulse_interval_ms = DEFAULT_PULSE_INTERVAL_MS;
};

// What a run sends: `messages` distinct tokens, shared out among `senders` send processes
// that start together (each sends its share one after the other), and `hook_checks` hook
// checks: the first the hook delay after the first send has ended, each further one the
// hook delay after the one before it has ended, so that with several messages they fall
// while the sends go on. The defaults are the race test's single race.
struct RacePlan {
  unsigned messages = 1;
  unsigned senders = 1;
  unsigned hook_checks = 1;

  friend bool operator==(const RacePlan&, const RacePlan&) = default;
};

// The prefix of every token.
inline constexpr std::string_view TOKEN_PREFIX = "RACE_TOKEN_";

// Times of an observation: milliseconds since the run began, on the monotonic clock.
using RaceClock = std::chrono::steady_clock;

// One message: what was sent, when, how its send ended, and every copy seen.
struct MessageHistory {
  std::string token;
  unsigned sender = 0;  // from 1
  std::optional<double> send_started_ms;
  std::optional<double> send_done_ms;
  std::optional<ProcessEnd> send_end;  // nothing: its send never ran to its end
  std::string send_error;              // the send's standard error, as UTF-8 (lossy)
  // The bytes of the send's standard error past RaceSetup::keep_send_and_hook_output.err.
  std::uint64_t send_error_dropped = 0;
  // Copies in the listeners' outputs together, and in each hook check's, in the order run.
  std::uint64_t stream_count = 0;
  std::vector<std::uint64_t> hook_counts;
  // When the reader gathered the first listener line that holds the token.
  std::optional<double> stream_seen_ms;
};

// One hook check: when it ran, how it ended and what it printed.
struct HookCheckRun {
  double started_ms = 0;  // its process started
  double done_ms = 0;
  ProcessEnd end;
  std::string stdout_text;
  // The bytes of its standard output past RaceSetup::keep_send_and_hook_output.out: when
  // there are any, stdout_text is only the beginning of what it printed.
  std::uint64_t stdout_dropped = 0;
};

// What one run saw. Each field stays empty until its step has happened, so that a run
// stopped by a failure tells how far it got.
// One of the run's own steps (the listener started, the stop asked for), and when: in ms
// since the run started.
struct RaceStep {
  std::string what;
  double at_ms = 0;
};

struct RaceObservation {
  RaceClock::time_point started{};
  // The same moment on the wall clock, in microseconds since the epoch: what a tracer's
  // times are measured against.
  std::int64_t started_wall_us = 0;
  // The steps of the listeners and the stop, in their order; the sends' and hook checks'
  // are in their histories.
  std::vector<RaceStep> steps;
  // The run's isolated home, removed by the time run_race returns. Every product process has
  // it in its environment, and so has whatever such a process starts, in its tree or out of it.
  std::filesystem::path home;
  // The folder of the agent the run made, where the product keeps its info.json.
  std::filesystem::path agent_dir;
  std::vector<MessageHistory> messages;  // in the order of their tokens
  std::vector<HookCheckRun> hook_checks;
  // How the first listener ended when it ended by itself before the stop was asked for.
  std::optional<ProcessEnd> listener_end;
  // A fresh listener was started after the first one ended (see RaceSetup).
  bool listener_restarted = false;
  // Every listener's output, the first's then the fresh one's, whole or as each one's
  // excerpt (see RaceSetup::keep_stream); set with the verdict.
  std::string stream_text;
  bool stream_text_excerpted = false;
  // Lines of any output that hold the tokens' prefix where no sent token accounts for it: a
  // token cut short, mixed with another, or never sent. Kept up to a bound (see TokenTally),
  // the rest counted.
  std::vector<std::string> unexpected_lines;
  std::uint64_t unexpected_left_out = 0;
  // Set once every output has been read to its end and counted.
  std::optional<double> verdict_ms;

  double since_start(RaceClock::time_point when) const {
    return std::chrono::duration<double, std::milli>(when - started).count();
  }
};

// How long the reader gets, once the listener has been ended, to reach the end of its output.
// Ending the listener ends every process it started (its process tree), so the end comes at
// once; when it does not, a process has escaped the tree and holds the output, and the run
// fails with LISTENER_OUTPUT_HELD instead of waiting for it for good.
inline constexpr std::chrono::seconds LISTENER_OUTPUT_END_WAIT{5};
inline constexpr std::string_view LISTENER_OUTPUT_HELD =
    "listener output still open: a process started by the listener still holds it";

// How a run stopped at its deadline begins its message.
inline constexpr std::string_view DEADLINE_PASSED = "the deadline passed during ";

// How a run reaches the product, what it sends, and what it stops at.
struct RaceSetup {
  RaceTiming timing;
  RacePlan plan;
  ProductRun product;
  // The race test's steps: a send or a hook check that does not exit 0 stops the run at
  // once with its equality check. Without it their ends are recorded for the caller to
  // judge, and the run goes on.
  bool stop_at_bad_exit = true;
  // A run that stops before its verdict leaves its listener running (the race test's
  // release rules); with this set, the listener is ended and waited for on the way out, and
  // its reader for at most LISTENER_OUTPUT_END_WAIT.
  bool end_listener_on_failure = false;
  // A listener that ends before the stop (killed by an injected fault, say) is followed,
  // once the hook checks have run, by a fresh listener for the same agent, started without
  // the product's `start_under` (a product that recovers a dead listener's claims gets its
  // chance); messages then count as seen only in the fresh listener's output, and the
  // copies are counted over both listeners' outputs and the hook checks'.
  bool restart_dead_listener = false;
  // What the reader does with a listener line that is not UTF-8.
  InvalidLines invalid_lines = InvalidLines::end_reading;
  // How much of a listener's output the run keeps: the race test quotes all of it; a run
  // that keeps an excerpt holds memory bounded however much a listener writes.
  TextKeeping keep_stream = TextKeeping::whole;
  // How much of the sends' standard error and the hook checks' standard output and error the
  // run keeps, the rest read and counted: the race test quotes them whole; a run that bounds
  // them holds memory bounded however much a send or a hook check writes, and judges the
  // counts (MessageHistory::send_error_dropped, HookCheckRun::stdout_dropped).
  platform::OutputLimits keep_send_and_hook_output;
  // A listener that has not announced its session when the run reads it makes the run fail
  // saying how the listener ended, if it has, and how its standard error ends (which is
  // drained for that); else its standard error goes to the null device.
  bool keep_listener_errors = false;
  // What a fresh listener is started under (a tracer of its own, say): never the product's
  // `start_under`, whose faults were meant for the first one. Null: nothing.
  ProductRun::StartUnder fresh_listener_under;
  // Every wait of the run (settle, hook delays, delivery wait, linger, stop wait) ends here
  // at the latest, and the run then stops with DEADLINE_PASSED and the wait's name.
  std::optional<RaceClock::time_point> deadline;
};

// The race with `setup`, reported into `seen` as it goes. Fails by panicking where a step
// itself breaks (a spawn, the listener's info.json, a lock), and, with stop_at_bad_exit, at
// a bad exit; the delivery outcome is the caller's to judge.
void run_race(const RaceSetup& setup, RaceObservation& seen);

// The race test: run_race with the defaults, then exactly-once.
void stream_and_hook_check_deliver_exactly_once();

}  // namespace skorrel
