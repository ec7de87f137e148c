#pragma once
// One place a hunt injects a fault: a role, one system call as the product makes it, an action,
// and where among that call's occurrences. Written as an ordinary --fault value, so that a
// hunt's finding reproduces with an ordinary skorrel-explore command line.

#include <compare>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "explore/fault.h"

namespace skorrel::explore {

struct FaultPoint {
  // One invocation's role, never FaultRole::all.
  FaultRole role = FaultRole::listener;
  // One name as the product calls it ("renameat2"); the fault also gives strace its
  // variants (syscall_variants).
  std::string call;
  // One value: a delay drawn from a range is not a point.
  FaultAction action;
  // The place. An occurrence alone: the Nth such call of each process of the invocation,
  // counted from its start (strace's when=). A path alone: every such call on the file, below
  // the agent's folder. Both: the Nth such call on the file (strace counts only the calls its
  // -P lets through). Neither: every such call.
  std::optional<unsigned> occurrence;
  std::optional<std::string> path;

  // The --fault value: "listener:rename:kill@3", "send:write:error=EIO/path=tmp/m".
  std::string text() const;
  // What a trial injects: parse_fault of its text, which throws ExploreError for a point
  // made with a bad call name or path.
  Fault fault() const;
  // The same place with another action.
  FaultPoint with(FaultAction other) const;

  friend bool operator==(const FaultPoint&, const FaultPoint&) = default;
  // By role (in FAULT_ROLES' order), call, action, occurrence, path.
  friend std::strong_ordering operator<=>(const FaultPoint& a, const FaultPoint& b);
};

// The action as a --fault value writes it: "kill", "delay=20", "error=EIO".
std::string action_text(const FaultAction& action);

// The place of a fault without its action: "listener:rename@3", "send:write/path=tmp/m".
std::string fault_place(const Fault& fault);
// The fault's --fault value with `action` in place of its own: "listener:rename:delay=5@3".
std::string fault_text_with(const Fault& fault, const FaultAction& action);

// A point from its --fault text. Throws ExploreError naming the part at fault, and where the
// fault is a valid --fault but no point: the role all, several calls, a delay range.
FaultPoint parse_fault_point(std::string_view text);

// {"role":"listener","call":"rename","action":"kill","occurrence":3,"path":null}.
nlohmann::ordered_json fault_point_to_json(const FaultPoint& point);
// Throws ExploreError naming the key that is missing, of the wrong type or a bad value, in
// full: `where` is the object's place in its line with a dot ("hunt.point."), "" for the line.
FaultPoint fault_point_from_json(const nlohmann::json& json, const std::string& where = "");

}  // namespace skorrel::explore
