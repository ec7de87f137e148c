#include "morv/fault.h"

#include <array>
#include <cstdlib>
#include <utility>

namespace morv {

namespace {

constexpr std::array<std::pair<std::string_view, Fault>, 25> FAULT_NAMES{{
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
}};

}  // namespace

std::optional<Fault> parse_fault(std::string_view value) {
  if (value.empty()) return Fault::none;
  for (const auto& [name, fault] : FAULT_NAMES) {
    if (name == value) return fault;
  }
  return std::nullopt;
}

std::optional<Fault> fault_from_environment() {
  const char* value = std::getenv("MORV_FAULT");
  return parse_fault(value == nullptr ? std::string_view() : std::string_view(value));
}

}  // namespace morv
