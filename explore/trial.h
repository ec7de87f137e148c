#pragma once
// One trial: one run of the race scenario with the explorer's timing, in a home of its own,
// and what came of it.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "explore/deadline_watch.h"
#include "explore/fault.h"
#include "explore/outcome.h"
#include "race/message_race.h"
#include "race/scenario.h"

namespace skorrel::explore {

// A trial's hard deadline, after which its product children are ended.
inline constexpr std::chrono::milliseconds DEFAULT_TRIAL_DEADLINE{10'000};

struct TrialSettings {
  std::uint64_t number = 0;
  // The hook delay, pulse interval and settle the trial asks for, with the explorer's waits
  // (see trial_timing).
  RaceTiming timing;
  std::chrono::milliseconds deadline = DEFAULT_TRIAL_DEADLINE;
  std::string product;
  // The faults injected into the product, and the delay each gives this trial.
  std::vector<Fault> faults;
  std::vector<unsigned> fault_delay_ms;
  // The contention the trial ran under: every product process on one processor, and the
  // busy threads beside the trials.
  bool one_cpu = false;
  unsigned hogs = 0;
  // Messages, senders and hook checks; one of each is the single race.
  MessagePlan plan{};

  bool many_messages() const { return plan.messages > 1 || plan.senders > 1 || plan.hook_checks > 1; }

  unsigned hook_delay_ms() const { return static_cast<unsigned>(timing.hook_delay.count()); }
};

struct TrialResult {
  TrialSettings settings;
  Outcome outcome = Outcome::failed;
  std::uint64_t stream_count = 0;
  std::uint64_t hook_count = 0;
  std::string stream_text;
  std::string hook_text;
  std::string failure;  // why it failed, when it did
  // A fresh listener took over from one that a fault killed; a fault killed the hook check.
  bool listener_restarted = false;
  bool hook_check_killed = false;
  // With several messages, or several hook checks: each message's history, and the lines
  // that held a token never sent or a mangled one. The counts above are then the sums over
  // the messages, and the outcome is the worst message's.
  std::vector<MessageHistory> messages;
  std::vector<std::string> unexpected_lines;

  MessageFate fate_of(const MessageHistory& message) const;
  // How many messages met `fate`.
  std::uint64_t messages_with(MessageFate fate) const;
  // Milliseconds since the trial began, each when its step happened.
  std::optional<double> send_done_ms;
  std::optional<double> hook_done_ms;
  std::optional<double> stream_seen_ms;
  std::optional<double> verdict_ms;
  // Seconds since the exploration began, when the trial ended.
  std::optional<double> ended_s;

// From the end of the send to the moment the message was seen: in the listener's output,
  // or, delivered by the hook check, when the hook check ended.
  std::optional<double> latency_ms() const;
};

// The scenario's timing for a trial: the hook delay, pulse interval and settle it asks for;
// waits and polls short enough that a trial ends soon after its message shows.
RaceTiming trial_timing(std::chrono::milliseconds hook_delay, unsigned pulse_interval_ms, const Settle& settle);

// What a trial comes to, from what its run saw and how it ended: `panic_text` when the run
// stopped with a failure, `deadline_struck` when its deadline ended its children.
TrialResult judge_trial(const TrialSettings& settings, const RaceObservation& seen,
                        const std::optional<std::string>& panic_text, bool deadline_struck);

// A many-message trial, judged likewise: failed when the run stopped or every send failed,
// else the worst message's fate (duplicated, then lost, then hook if any went that way).
TrialResult judge_message_trial(const TrialSettings& settings, const MessageRaceObservation& seen,
                                const std::optional<std::string>& panic_text, bool deadline_struck);

// Runs one trial on the calling thread. The scenario's failure report goes into the
// calling thread's capture buffer, when it has one.
TrialResult run_trial(const TrialSettings& settings, DeadlineWatch& watch);

}  // namespace skorrel::explore
