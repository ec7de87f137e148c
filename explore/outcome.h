#pragma once
// How one trial delivered its message.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace skorrel::explore {

enum class Outcome {
  stream,      // once, through the listener
  hook,        // once, through the hook check
  duplicated,  // two or more times in all
  lost,        // never
  failed,      // the run stopped before its verdict
};

inline constexpr std::array<Outcome, 5> ALL_OUTCOMES{Outcome::stream, Outcome::hook, Outcome::duplicated,
                                                     Outcome::lost, Outcome::failed};

std::string_view outcome_name(Outcome outcome) noexcept;
std::optional<Outcome> outcome_named(std::string_view name) noexcept;

// The delivery guarantee a product is held to: at-most-once tolerates a lost message (a
// listener killed between its claim and its print may take one with it), at-least-once a
// duplicated one (a product that recovers a dead listener's claims may print one twice).
enum class Guarantee { exactly_once, at_most_once, at_least_once };

inline constexpr std::array<Guarantee, 3> ALL_GUARANTEES{Guarantee::exactly_once, Guarantee::at_most_once,
                                                         Guarantee::at_least_once};

// "exactly-once", "at-most-once", "at-least-once".
std::string_view guarantee_name(Guarantee guarantee) noexcept;
std::optional<Guarantee> guarantee_named(std::string_view name) noexcept;

// The breaches of `guarantee`; a failed trial is reported apart.
constexpr bool is_violation(Outcome outcome, Guarantee guarantee) noexcept {
  switch (guarantee) {
    case Guarantee::at_most_once:
      return outcome == Outcome::duplicated;
    case Guarantee::at_least_once:
      return outcome == Outcome::lost;
    case Guarantee::exactly_once:
      break;
  }
  return outcome == Outcome::duplicated || outcome == Outcome::lost;
}

// The outcome of a run that reached its verdict with these counts.
Outcome classify(std::uint64_t stream_count, std::uint64_t hook_count) noexcept;

// What became of one of several messages of a trial: as a trial's outcome, or `unknown` for
// a message whose send failed (exit status other than 0) and that was delivered at most once:
// it may have been taken or not, but never twice.
enum class MessageFate { stream, hook, duplicated, lost, unknown };

std::string_view fate_name(MessageFate fate) noexcept;

// A message's fate from its send's exit code and its counts in the listener's output and in
// all hook checks' outputs together.
MessageFate message_fate(std::int32_t send_code, std::uint64_t stream_count, std::uint64_t hook_count) noexcept;

// A trial's outcome from its messages' fates: the first fate that breaks `guarantee`
// (duplicated, then lost), so that a tolerated duplicate cannot hide a lost message; else
// the first of duplicated, lost and hook that any message met; else stream.
Outcome trial_outcome(const std::vector<MessageFate>& fates, Guarantee guarantee) noexcept;

}  // namespace skorrel::explore
