/*
 * Builds the time limits by starting from the defaults and replacing a kind's bounds when its
 * environment setting is present. The text goes through parse_time_bounds, which returns either
 * bounds or a message, and override_from_setting turns a message into a panic. The settings are
 * read in the order unit, integration, doc, so the first refused one ends the reading.
 */
#include "runner/time_settings.h"

#include <chrono>
#include <optional>

#include "failure/panic.h"
#include "platform/environment.h"
#include "runner/settings.h"
#include "text/number.h"

namespace skorrel {
namespace {

// Whole seconds plus the remaining milliseconds, so that no value up to 2^64 - 1 ms
// overflows the nanosecond count on the way.
std::optional<Duration> duration_from_millis(std::uint64_t millis) {
  // For example, 1500 ms becomes 1 second and 500,000,000 nanoseconds.
  const std::uint64_t seconds = millis / 1000;
  const std::uint64_t rest_nanos = (millis % 1000) * 1'000'000;
  constexpr auto MAX_SECONDS = static_cast<std::uint64_t>(Duration::max().count() / 1'000'000'000);
  // MAX_SECONDS itself is refused too: the largest duration ends partway through the second that
  // follows it, so adding up to 999 ms could overflow.
  if (seconds >= MAX_SECONDS) return std::nullopt;
  return std::chrono::seconds(static_cast<std::int64_t>(seconds)) + Duration(static_cast<std::int64_t>(rest_nanos));
}

void override_from_setting(const char* setting, TimeBounds& bounds) {
  const std::optional<std::string> value = platform::env_text(setting);
  if (!value) return;
  auto parsed = parse_time_bounds(setting, *value);
  if (auto* message = std::get_if<std::string>(&parsed)) panic(std::move(*message));
  bounds = std::get<TimeBounds>(parsed);
}

}  // namespace

std::variant<TimeBounds, std::string> parse_time_bounds(std::string_view setting, std::string_view value) {
  const std::size_t comma = value.find(',');
  if (comma == std::string_view::npos) {
    return "Duration variable " + std::string(setting) + " expected to have 2 numbers separated by comma, but got " +
           std::string(value);
  }
  // Splits at the first comma only, so a value of "1,2,3" hands "2,3" to the number parser as the
  // second part.
  const std::string_view parts[2] = {value.substr(0, comma), value.substr(comma + 1)};
  std::uint64_t millis[2] = {0, 0};
  for (int i = 0; i < 2; ++i) {
    const text::ParsedNumber number = text::parse_u64(parts[i]);
    if (!number.ok()) {
      return "Duration value in variable " + std::string(setting) + " is expected to be a number, but got " +
             std::string(parts[i]);
    }
    millis[i] = number.value;
  }
  // Compares the raw milliseconds, before saturation, so a wrong order is refused even when both
  // bounds are too large for the clock. Equal bounds are accepted.
  if (millis[0] > millis[1]) return std::string("Test execution warn time should be less or equal to the critical time");
  const std::optional<Duration> warn = duration_from_millis(millis[0]);
  const std::optional<Duration> critical = duration_from_millis(millis[1]);
  // Beyond about 292 years the nanosecond clock cannot hold a bound; such a limit is never
  // reached, so it saturates.
  return TimeBounds{warn.value_or(Duration::max()), critical.value_or(Duration::max())};
}

TimeLimits read_time_limits(bool fail_over_limit) {
  TimeLimits limits;
  limits.fail_over_limit = fail_over_limit;
  override_from_setting(TIME_UNIT_SETTING, limits.unit);
  override_from_setting(TIME_INTEGRATION_SETTING, limits.integration);
  override_from_setting(TIME_DOC_SETTING, limits.doc);
  return limits;
}

}  // namespace skorrel
