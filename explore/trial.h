#pragma once
// One trial: one run of the race scenario with the explorer's timing, in a home of its own,
// and what came of it.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "explore/deadline_watch.h"
#include "explore/outcome.h"
#include "race/scenario.h"

namespace skorrel::explore {

// How the listener settles before the session is read: a fixed pause, or until its
// info.json is readable (within READY_SETTLE_LIMIT).
struct Settle {
  bool ready = true;
  unsigned ms = 0;
  std::string text() const { return ready ? "ready" : std::to_string(ms); }
  friend bool operator==(const Settle&, const Settle&) = default;
};

inline constexpr std::chrono::milliseconds READY_SETTLE_LIMIT{500};

struct TrialSettings {
  std::uint64_t number = 0;
  unsigned hook_delay_ms = 0;
  unsigned pulse_interval_ms = 10;
  Settle settle;
  std::string product;
  std::chrono::milliseconds deadline{10'000};
};

struct TrialResult {
  std::uint64_t number = 0;
  unsigned hook_delay_ms = 0;
  unsigned pulse_interval_ms = 0;
  Settle settle;
  Outcome outcome = Outcome::failed;
  std::uint64_t stream_count = 0;
  std::uint64_t hook_count = 0;
  std::string stream_text;
  std::string hook_text;
  std::string failure;  // why it failed, when it did
  // Milliseconds since the trial began, each when its step happened.
  std::optional<double> send_done_ms;
  std::optional<double> hook_done_ms;
  std::optional<double> stream_seen_ms;
  std::optional<double> verdict_ms;

  // From the end of the send to the moment the message was seen: in the listener's output,
  // or, delivered by the hook check, when the hook check ended.
  std::optional<double> latency_ms() const;
};

// The scenario's timing for a trial: the hook delay, pulse and settle it asks for; polls
// short enough that a trial ends soon after its message shows.
RaceTiming trial_timing(const TrialSettings& settings);

// What a trial comes to, from what its run saw and how it ended: `panic_text` when the run
// stopped with a failure, `deadline_struck` when its deadline ended its children.
TrialResult judge_trial(const TrialSettings& settings, const RaceObservation& seen,
                        const std::optional<std::string>& panic_text, bool deadline_struck);

// Runs one trial on the calling thread. The scenario's failure report goes into the
// calling thread's capture buffer, when it has one.
TrialResult run_trial(const TrialSettings& settings, DeadlineWatch& watch);

}  // namespace skorrel::explore
