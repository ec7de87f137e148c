#pragma once
// The delivery race: a message sent to an agent whose listener runs, followed at once by
// the host's hook check, must be delivered exactly once.
//
// The race test runs it with its own fixed timing. The race explorer (explore/) runs the
// very same steps many times with other timings and reads what each run saw through a
// RaceObservation, which every run fills in, before the verdict check stops it.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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
  // "ready", or the pause in whole milliseconds.
  std::string text() const { return until_ready ? "ready" : std::to_string(time.count()); }
  friend bool operator==(const Settle&, const Settle&) = default;
};

// The race's pauses, deadlines and poll intervals. The defaults are the race test's.
struct RaceTiming {
  Settle settle;
  std::chrono::milliseconds ready_poll{1};
  // Between the send's exit-code check and the hook check.
  std::chrono::milliseconds hook_delay{50};
  std::chrono::milliseconds delivery_wait{2000};
  std::chrono::milliseconds delivery_poll{100};
  std::chrono::milliseconds stop_wait{12000};
  std::chrono::milliseconds stop_poll{200};
  // Handed to the listener as its --pulse-interval.
  unsigned pulse_interval_ms = DEFAULT_PULSE_INTERVAL_MS;
};

// What one run saw. Times are read from the monotonic clock; each stays empty until its
// step has happened.
struct RaceObservation {
  using Clock = std::chrono::steady_clock;

  Clock::time_point started{};
  std::optional<Clock::time_point> send_done;
  std::optional<Clock::time_point> hook_done;
  // When the reader gathered the first line of the listener's output that holds the token;
  // set as the run ends, however it ends.
  std::optional<Clock::time_point> stream_seen;
  // Set, with everything below, once the run has reached its verdict.
  std::optional<Clock::time_point> verdict;
  std::string stream_text;
  std::string hook_text;
  std::uint64_t stream_count = 0;
  std::uint64_t hook_count = 0;
  // Set when a fresh listener was started after the first one died (see RaceSetup).
  bool listener_restarted = false;
  // Set when the hook check was ended by a signal.
  bool hook_check_killed = false;
};

// How long the reader gets, once the listener has been ended, to reach the end of its output.
// Ending the listener ends every process it started (its process tree), so the end comes at
// once; when it does not, a process has escaped the tree and holds the output, and the run
// fails with LISTENER_OUTPUT_HELD instead of waiting for it for good.
inline constexpr std::chrono::seconds LISTENER_OUTPUT_END_WAIT{5};
inline constexpr std::string_view LISTENER_OUTPUT_HELD =
    "listener output still open: a process started by the listener still holds it";

// How a run reaches the product and what it reports back.
struct RaceSetup {
  RaceTiming timing;
  ProductRun product;
  // Where the run reports what it saw, when the caller wants to know.
  RaceObservation* observation = nullptr;
  // A run that stops before its verdict leaves its listener running (the race test's
  // release rules); with this set, the listener is ended and waited for on the way out, and
  // its reader for at most LISTENER_OUTPUT_END_WAIT.
  bool end_listener_on_failure = false;
  // Invocations that an injected fault may kill on purpose. A hook check killed so counts
  // what it printed before it died. A listener that dies so is followed, once the hook check
  // has run, by a fresh listener for the same agent, started without the first one's
  // `start_under` (a product that recovers a dead listener's claims gets its chance), and
  // the run then waits for the message in the fresh listener's output; the deliveries are
  // counted over both listeners' outputs and the hook check's.
  bool listener_may_be_killed = false;
  bool hook_check_may_be_killed = false;
};

// The race with `setup`; fails by panicking, exactly as the race test does.
void run_race(const RaceSetup& setup);

// The race test: run_race with the defaults.
void stream_and_hook_check_deliver_exactly_once();

}  // namespace skorrel
