#pragma once
// How one trial delivered its message.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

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

// The exactly-once breaches; a failed trial is reported apart.
constexpr bool is_violation(Outcome outcome) noexcept {
  return outcome == Outcome::duplicated || outcome == Outcome::lost;
}

// The outcome of a run that reached its verdict with these counts.
Outcome classify(std::uint64_t stream_count, std::uint64_t hook_count) noexcept;

}  // namespace skorrel::explore
