/*
 * Turns delivery counts into verdicts and maps the verdicts to and from their written names. A
 * message's counts go through classify, message_fate adds the exit code of its send, and
 * trial_outcome folds the fates of a trial into one Outcome under the Guarantee asked for. The
 * functions share no state, so they can be called in any order.
 */
#include "explore/outcome.h"

#include <algorithm>
#include <utility>

namespace skorrel::explore {

std::string_view outcome_name(Outcome outcome) noexcept {
  switch (outcome) {
    case Outcome::stream:
      return "stream";
    case Outcome::hook:
      return "hook";
    case Outcome::duplicated:
      return "duplicated";
    case Outcome::lost:
      return "lost";
    case Outcome::failed:
      break;
  }
  return "failed";
}

// Compares against outcome_name itself, so reading and writing cannot drift apart. The match is
// exact, case included, and an unknown name gives nothing.
std::optional<Outcome> outcome_named(std::string_view name) noexcept {
  for (const Outcome outcome : ALL_OUTCOMES) {
    if (outcome_name(outcome) == name) return outcome;
  }
  return std::nullopt;
}

std::string_view guarantee_name(Guarantee guarantee) noexcept {
  switch (guarantee) {
    case Guarantee::at_most_once:
      return "at-most-once";
    case Guarantee::at_least_once:
      return "at-least-once";
    case Guarantee::exactly_once:
      break;
  }
  return "exactly-once";
}

std::optional<Guarantee> guarantee_named(std::string_view name) noexcept {
  for (const Guarantee guarantee : ALL_GUARANTEES) {
    if (guarantee_name(guarantee) == name) return guarantee;
  }
  return std::nullopt;
}

Outcome classify(std::uint64_t stream_count, std::uint64_t hook_count) noexcept {
  // Added with care: a count near the top of its range must not wrap round to 1.
  if (stream_count == 0 && hook_count == 0) return Outcome::lost;
  if (stream_count == 1 && hook_count == 0) return Outcome::stream;
  if (stream_count == 0 && hook_count == 1) return Outcome::hook;
  return Outcome::duplicated;
}

std::string_view fate_name(MessageFate fate) noexcept {
  switch (fate) {
    case MessageFate::stream:
      return "stream";
    case MessageFate::hook:
      return "hook";
    case MessageFate::duplicated:
      return "duplicated";
    case MessageFate::lost:
      return "lost";
    case MessageFate::unknown:
      break;
  }
  return "unknown";
}

MessageFate message_fate(std::int32_t send_code, std::uint64_t stream_count, std::uint64_t hook_count) noexcept {
  const Outcome delivered = classify(stream_count, hook_count);
  // Tested before the exit code: a send that ended with 1 but shows one stream and one hook copy
  // is duplicated, while the same send with a single copy is unknown.
  if (delivered == Outcome::duplicated) return MessageFate::duplicated;
  if (send_code != 0) return MessageFate::unknown;
  switch (delivered) {
    case Outcome::stream:
      return MessageFate::stream;
    case Outcome::hook:
      return MessageFate::hook;
    // Only lost gets here: duplicated has returned above, and classify never gives failed.
    default:
      return MessageFate::lost;
  }
}

Outcome trial_outcome(const std::vector<MessageFate>& fates, Guarantee guarantee) noexcept {
  const auto met = [&](MessageFate fate) { return std::find(fates.begin(), fates.end(), fate) != fates.end(); };
  constexpr std::array<std::pair<MessageFate, Outcome>, 3> WORST_FIRST{{
      {MessageFate::duplicated, Outcome::duplicated},
      {MessageFate::lost, Outcome::lost},
      {MessageFate::hook, Outcome::hook},
  }};
  // With a duplicated and a lost message, at_least_once passes over the first and returns lost,
  // while at_most_once returns duplicated.
  for (const auto& [fate, outcome] : WORST_FIRST) {
    if (met(fate) && is_violation(outcome, guarantee)) return outcome;
  }
  for (const auto& [fate, outcome] : WORST_FIRST) {
    if (met(fate)) return outcome;
  }
  // Also the answer for an empty list and for fates that are all unknown.
  return Outcome::stream;
}

}  // namespace skorrel::explore
