#pragma once
// The delivery race with many messages in flight: N messages shared out among K send
// processes that start together (each sends its share one after the other), M hook checks,
// and one listener, in a throw-away home. What each message became is read from the
// listener's output and every hook check's: its history.
//
// The first hook check runs the hook delay after the first send has ended, as the single
// race's does after its send; each further one runs the hook delay after the one before it
// has ended, so that with several messages they fall while the sends go on.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "race/scenario.h"

namespace skorrel {

struct MessagePlan {
  unsigned messages = 1;
  unsigned senders = 1;
  unsigned hook_checks = 1;
};

// One message: what was sent and where it was seen. Times are milliseconds since the run
// began.
struct MessageHistory {
  std::string token;
  unsigned sender = 0;  // from 1
  double send_started_ms = 0;
  double send_done_ms = 0;
  std::int32_t send_code = -1;
  std::string send_error;  // the send's standard error, as UTF-8 (lossy)
  std::uint64_t stream_count = 0;
  std::vector<std::uint64_t> hook_counts;  // one per hook check, in the order they ran
};

struct MessageRaceObservation {
  RaceObservation::Clock::time_point started{};
  std::vector<MessageHistory> messages;  // in the order of their tokens
  std::vector<double> hook_done_ms;
  std::string stream_text;
  std::vector<std::string> hook_texts;
  // Lines of any output that hold the tokens' prefix but not exactly one sent token: a body
  // mixed with another's, cut short, or never sent.
  std::vector<std::string> unexpected_lines;
  bool verdict = false;  // set once every output has been read to its end
};

// Runs the race with `plan`; fills `seen` as it goes. Fails by panicking, as the single race
// does, except that a send that exits with another status than 0 is recorded, not a failure.
void run_message_race(const RaceSetup& setup, const MessagePlan& plan, MessageRaceObservation& seen);

// The prefix of every token.
inline constexpr std::string_view TOKEN_PREFIX = "RACE_TOKEN_";

}  // namespace skorrel
