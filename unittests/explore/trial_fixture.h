#pragma once
// Trials made by hand, as judge_trial leaves them, for the tests of what is made of them.

#include <chrono>
#include <cstdint>
#include <optional>

#include "explore/trial.h"

namespace skorrel::testing {

// Trial `number` of one message at hook delay `delay_ms`, sent from 8 to 10 ms, with
// `stream` copies in the listener's output (the first gathered at `stream_seen_ms`) and
// `hook` in the output of the hook check, which started at 30 ms and ended at `hook_done_ms`.
inline explore::TrialResult one_message(std::uint64_t number, unsigned delay_ms, explore::Outcome outcome,
                                        std::uint64_t stream, std::uint64_t hook,
                                        std::optional<double> stream_seen_ms = std::nullopt,
                                        double hook_done_ms = 40.0) {
  explore::TrialResult result;
  result.settings.number = number;
  result.settings.timing.hook_delay = std::chrono::milliseconds(delay_ms);
  result.settings.timing.pulse_interval_ms = 10;
  result.settings.timing.settle = Settle::ready();
  result.settings.timing.linger = explore::default_linger(10);
  result.outcome = outcome;
  if (outcome != explore::Outcome::failed) result.verdict_ms = 50.0;
  MessageHistory& message = result.messages.emplace_back();
  message.token = "RACE_TOKEN_x";
  message.sender = 1;
  message.send_started_ms = 8.0;
  message.send_done_ms = 10.0;
  message.send_end = ProcessEnd{0, std::nullopt};
  message.stream_count = stream;
  message.hook_counts = {hook};
  message.stream_seen_ms = stream_seen_ms;
  result.hook_checks.push_back({30.0, hook_done_ms, ProcessEnd{0, std::nullopt}, ""});
  return result;
}

}  // namespace skorrel::testing
