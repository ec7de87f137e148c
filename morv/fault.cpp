/*
 * Turns the text of MORV_FAULT into a FaultSetting. A colon in the value decides which of two
 * tables is searched: plain names in one, names with a window in milliseconds in the other. The
 * parser and the message for unknown values read the same tables, so a new row is both accepted
 * and listed. An unknown value gives nullopt, never a default, and the caller has to report it.
 */
#include "morv/fault.h"

#include <array>
#include <charconv>
#include <cstdlib>
#include <utility>

namespace morv {

namespace {

// The size must match the rows: too small does not compile, too large adds rows with empty names,
// which the message would list as blanks.
constexpr std::array<std::pair<std::string_view, Fault>, 34> FAULT_NAMES{{
    {"both", Fault::both},
    {"neither", Fault::neither},
    {"stream_twice", Fault::stream_twice},
    {"hook_only", Fault::hook_only},
    {"send_fails", Fault::send_fails},
    {"send_fails_control", Fault::send_fails_control},
    {"hook_exit1", Fault::hook_exit1},
    {"hook_twice", Fault::hook_twice},
    {"no_info", Fault::no_info},
    {"info_not_json", Fault::info_not_json},
    {"session_not_string", Fault::session_not_string},
    {"session_null", Fault::session_null},
    {"session_missing", Fault::session_missing},
    {"ignore_stop", Fault::ignore_stop},
    {"listener_dies", Fault::listener_dies},
    {"crlf", Fault::crlf},
    {"no_line_end", Fault::no_line_end},
    {"invalid_utf8", Fault::invalid_utf8},
    {"odd_chars", Fault::odd_chars},
    {"stderr_flood", Fault::stderr_flood},
    {"stream_flood", Fault::stream_flood},
    {"long_line", Fault::long_line},
    {"listener_dies_at_once", Fault::listener_dies_at_once},
    {"send_skips_input", Fault::send_skips_input},
    {"hook_skips_input", Fault::hook_skips_input},
    {"hook_hangs", Fault::hook_hangs},
    {"print_then_claim", Fault::print_then_claim},
    {"hook_print_then_claim", Fault::hook_print_then_claim},
    {"shared_tmp", Fault::shared_tmp},
    {"hook_first_only", Fault::hook_first_only},
    {"guarded_print_then_claim", Fault::guarded_print_then_claim},
    {"redeliver_claims", Fault::redeliver_claims},
    {"hook_flood", Fault::hook_flood},
    {"send_stderr_flood", Fault::send_stderr_flood},
}};

// The faults that open a timing window: NAME:MS.
constexpr std::array<std::pair<std::string_view, Fault>, 3> TIMING_FAULT_NAMES{{
    {"claim_late", Fault::claim_late},
    {"hook_early", Fault::hook_early},
    {"drop_race", Fault::drop_race},
}};

// Whole milliseconds, digits only, within MAX_FAULT_WINDOW.
std::optional<std::chrono::milliseconds> parse_window(std::string_view text) {
  long long value = 0;
  // from_chars would take a leading minus for a signed type; asking for a digit first refuses -5
  // and keeps the value from going below zero.
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // For 50ms parsing stops at the m, short of the end, so the value is refused. A number too large
  // for long long comes back as an error, not wrapped.
  if (error != std::errc() || end != text.data() + text.size() || value > MAX_FAULT_WINDOW.count()) {
    return std::nullopt;
  }
  return std::chrono::milliseconds(value);
}

}  // namespace

std::optional<FaultSetting> parse_fault(std::string_view value) {
  if (value.empty()) return FaultSetting{};
  const std::size_t colon = value.find(':');
  if (colon == std::string_view::npos) {
    // A timing fault given without its window, such as hook_early alone, is not in this table and
    // so is refused.
    for (const auto& [name, fault] : FAULT_NAMES) {
      if (name == value) return FaultSetting{fault, {}};
    }
    return std::nullopt;
  }
  const std::string_view name = value.substr(0, colon);
  for (const auto& [timing_name, fault] : TIMING_FAULT_NAMES) {
    if (timing_name != name) continue;
    // The split is at the first colon, so hook_early:10:20 hands over 10:20, which fails at the
    // second colon.
    const auto window = parse_window(value.substr(colon + 1));
    if (!window) return std::nullopt;
    return FaultSetting{fault, *window};
  }
  // A plain fault with a window, such as both:5, ends here.
  return std::nullopt;
}

std::optional<FaultSetting> fault_from_environment() {
  const char* value = std::getenv("MORV_FAULT");
  // A string_view must not be built from a null pointer, so an unset variable becomes an empty
  // view, which parse_fault answers with the default setting.
  return parse_fault(value == nullptr ? std::string_view() : std::string_view(value));
}

std::string unknown_fault_message(std::string_view value) {
  std::string message = "unknown MORV_FAULT value '" + std::string(value) + "'; known modes:";
  for (const auto& [name, fault] : FAULT_NAMES) message += " " + std::string(name);
  for (const auto& [name, fault] : TIMING_FAULT_NAMES) message += " " + std::string(name) + ":MS";
  return message + " (MS: 0 to " + std::to_string(MAX_FAULT_WINDOW.count()) + ")";
}

}  // namespace morv
