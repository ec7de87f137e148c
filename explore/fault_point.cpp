/*
 * Turns fault points into text and JSON and back, and puts them in order. The --fault text is the
 * common form: a point is written out field by field, and reading it back runs the full fault
 * parser, then refuses whatever a single point cannot hold. JSON takes another path, checking key
 * by key, so that a refusal can name the key. The text builders for whole faults and for points
 * write the same order of role, calls, action, occurrence and path, and must stay in step with
 * each other and with the parser.
 */
#include "explore/fault_point.h"

#include <algorithm>
#include <tuple>

#include "explore/record_fields.h"

namespace skorrel::explore {
namespace {

[[noreturn]] void not_a_point(std::string_view text, const std::string& why) {
  throw ExploreError("'" + std::string(text) + "': " + why);
}

// The position in FAULT_ROLES, so that reordering that table reorders sorted points. A role
// without a row would get the table's size and sort last.
std::size_t role_rank(FaultRole role) {
  const auto found =
      std::find_if(FAULT_ROLES.begin(), FAULT_ROLES.end(), [&](const RoleInfo& info) { return info.role == role; });
  return static_cast<std::size_t>(found - FAULT_ROLES.begin());
}

std::size_t action_rank(FaultAction::Kind kind) {
  const auto found = std::find_if(FAULT_ACTIONS.begin(), FAULT_ACTIONS.end(),
                                  [&](const ActionInfo& info) { return info.kind == kind; });
  return static_cast<std::size_t>(found - FAULT_ACTIONS.begin());
}

// A point's fields in the order it sorts by.
using SortKey = std::tuple<std::size_t, const std::string&, std::size_t, unsigned, unsigned, const std::string&,
                           const std::optional<unsigned>&, const std::optional<std::string>&>;
// The key holds references into `point`, so it must not outlive it. It covers every field that the
// defaulted == compares; a field added to FaultPoint or FaultAction but not here would let two
// unequal points order as equivalent.
SortKey sort_key(const FaultPoint& point) {
  return SortKey(role_rank(point.role), point.call, action_rank(point.action.kind), point.action.delay.from_ms,
                 point.action.delay.to_ms, point.action.error_name, point.occurrence, point.path);
}

// Keeps the calls as written and drops the variants, which parsing the point's text works out
// again. `text` serves only to quote the input in a refusal.
FaultPoint point_of(const Fault& fault, std::string_view text) {
  if (fault.role == FaultRole::all) not_a_point(text, "a fault point is of one role, not all");
  if (fault.syscalls.size() != 1) not_a_point(text, "a fault point is of one system call");
  if (fault.has_dimension()) not_a_point(text, "a fault point has one delay, not a range");
  return {fault.role, fault.syscalls.front(), fault.action, fault.nth_call, fault.path};
}

}  // namespace

// The table's `takes` picks the field to print, so a delay of 20 gives "delay=20" and a kill just
// "kill"; fields the action does not use are left out.
std::string action_text(const FaultAction& action) {
  const ActionInfo& info = action_info(action.kind);
  switch (info.takes) {
    case ActionInfo::Takes::delay: return std::string(info.name) + "=" + action.delay.text();
    case ActionInfo::Takes::error_name: return std::string(info.name) + "=" + action.error_name;
    case ActionInfo::Takes::nothing: break;
  }
  return std::string(info.name);
}

namespace {

std::string fault_role_and_calls(const Fault& fault) {
  std::string text = std::string(role_name(fault.role)) + ":";
  for (std::size_t i = 0; i < fault.syscalls.size(); ++i) text += (i ? "," : "") + fault.syscalls[i];
  return text;
}

// The occurrence goes before the path: 3 and "tmp/m" give "@3/path=tmp/m". With neither, the
// suffix is empty.
std::string fault_place_suffix(const Fault& fault) {
  std::string text;
  if (fault.nth_call) text += "@" + std::to_string(*fault.nth_call);
  if (fault.path) text += std::string(FAULT_PATH_MARK) + *fault.path;
  return text;
}

}  // namespace

std::string fault_place(const Fault& fault) { return fault_role_and_calls(fault) + fault_place_suffix(fault); }

// With a kill, "listener:rename,openat:delay=0..30@2" becomes "listener:rename,openat:kill@2":
// several calls are kept, unlike in a point.
std::string fault_text_with(const Fault& fault, const FaultAction& action) {
  return fault_role_and_calls(fault) + ":" + action_text(action) + fault_place_suffix(fault);
}

std::string FaultPoint::text() const {
  std::string text = std::string(role_name(role)) + ":" + call + ":" + action_text(action);
  if (occurrence) text += "@" + std::to_string(*occurrence);
  if (path) text += std::string(FAULT_PATH_MARK) + *path;
  return text;
}

// Going through the text fills in what a point does not store, such as the traced variants of its
// call.
Fault FaultPoint::fault() const { return parse_fault(text()); }

FaultPoint FaultPoint::with(FaultAction other) const {
  FaultPoint point = *this;
  point.action = std::move(other);
  return point;
}

// An absent occurrence or path sorts before any present one, as std::optional compares, so
// "listener:rename:kill" comes before "listener:rename:kill@1".
std::strong_ordering operator<=>(const FaultPoint& a, const FaultPoint& b) { return sort_key(a) <=> sort_key(b); }

FaultPoint parse_fault_point(std::string_view text) { return point_of(parse_fault(text), text); }

nlohmann::ordered_json fault_point_to_json(const FaultPoint& point) {
  nlohmann::ordered_json json;
  json["role"] = role_name(point.role);
  json["call"] = point.call;
  json["action"] = action_text(point.action);
  // A default-constructed JSON value is null, which keeps the key in the object when there is no
  // occurrence.
  json["occurrence"] = point.occurrence ? nlohmann::ordered_json(*point.occurrence) : nlohmann::ordered_json();
  json["path"] = point.path ? nlohmann::ordered_json(*point.path) : nlohmann::ordered_json();
  return json;
}

FaultPoint fault_point_from_json(const nlohmann::json& json, const std::string& where) {
  const RecordFields fields(json, where);
  // Each part is read on its own, so that a bad one is named by its key; the whole is then
  // read as the --fault value it stands for.
  const std::string role = fields.text("role");
  const auto known =
      std::find_if(FAULT_ROLES.begin(), FAULT_ROLES.end(), [&](const RoleInfo& info) { return info.name == role; });
  // The row for all is the one without an invocation, so this refuses it along with unknown names.
  if (known == FAULT_ROLES.end() || !known->invocation) {
    throw fields.refusal("role", "not listener, send, hook-check or stop");
  }
  const std::string call = fields.text("call");
  // A comma, colon, "@" or "/" in the name would change how the point's text splits into parts.
  if (call.empty() || call.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") != std::string::npos) {
    throw fields.refusal("call", "not a system call name");
  }
  const FaultAction action = fields.parsed("action", [](const std::string& value) {
    FaultAction parsed = parse_fault_action(value);
    if (parsed.delay.is_range()) throw ExploreError("'" + value + "': a fault point has one delay, not a range");
    return parsed;
  });
  FaultPoint point{known->role, call, action, std::nullopt, std::nullopt};
  // Both keys are always written, null when the point has no such place.
  if (!fields.value("occurrence").is_null()) {
    // The upper bound of 65535 fits an unsigned, so the cast loses nothing.
    point.occurrence = static_cast<unsigned>(fields.whole("occurrence", 1, MAX_FAULT_CALL));
  }
  if (!fields.value("path").is_null()) {
    point.path = fields.parsed("path", [](const std::string& value) {
      check_fault_path(value);
      return value;
    });
  }
  return point;
}

}  // namespace skorrel::explore
