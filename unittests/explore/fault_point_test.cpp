/*
 * Checks a fault point, a fault narrowed to one role, one system call and one action with an
 * optional occurrence and path, in its three forms: the --fault text, the JSON object and the
 * Fault that strace's arguments are made from. A table takes points through these forms, and a map
 * and two comparisons check their order and equality. The last suite gives bad input to the text
 * parser or the JSON reader and compares the whole ExploreError message, so rewording a message
 * means changing its row as well.
 */
#include "explore/fault_point.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace skorrel::explore {
namespace {

// Each point's text is an ordinary --fault value that reads back as the point, and so is its
// record line's JSON; its fault gives strace the call's variants, its place and its path.
TEST(FaultPoint, TextAndJsonReadBackAsThePointAndItsFaultIsTheOrdinaryOne) {
  struct Case {
    const char* text;
    const char* json;
  };
  const Case cases[] = {
      {"listener:rename:kill@3",
       R"({"role":"listener","call":"rename","action":"kill","occurrence":3,"path":null})"},
      {"hook-check:renameat2:error=EXDEV@1",
       R"({"role":"hook-check","call":"renameat2","action":"error=EXDEV","occurrence":1,"path":null})"},
      {"send:write:delay=20/path=tmp/m.msg",
       R"({"role":"send","call":"write","action":"delay=20","occurrence":null,"path":"tmp/m.msg"})"},
      {"stop:unlink:delay-exit=5@2/path=listeners/a@b.stop",
       R"({"role":"stop","call":"unlink","action":"delay-exit=5","occurrence":2,"path":"listeners/a@b.stop"})"},
      {"listener:openat:trace",
       R"({"role":"listener","call":"openat","action":"trace","occurrence":null,"path":null})"},
  };
  for (const Case& c : cases) {
    const FaultPoint point = parse_fault_point(c.text);
    EXPECT_EQ(point.text(), c.text);
    // The dump is compared as text, so the key order counts too: role comes first, where a plain
    // nlohmann::json would sort the keys and begin with action.
    EXPECT_EQ(fault_point_to_json(point).dump(), c.json);
    EXPECT_EQ(fault_point_from_json(nlohmann::json::parse(c.json)), point) << c.text;

    const Fault fault = point.fault();
    const Fault ordinary = parse_fault(c.text);
    EXPECT_EQ(fault.text, ordinary.text);
    EXPECT_EQ(fault.traced_syscalls, syscall_variants(point.call)) << c.text;
    EXPECT_EQ(fault.nth_call, point.occurrence) << c.text;
    EXPECT_EQ(fault.path, point.path) << c.text;
    EXPECT_EQ(fault.action, point.action) << c.text;
  }
  // with() exchanges the action alone: the role, the call and the occurrence 3 are kept.
  EXPECT_EQ(parse_fault_point("listener:rename:kill@3").with(parse_fault_action("error=EIO")).text(),
            "listener:rename:error=EIO@3");
}

// The order a map of points keeps: by role as FAULT_ROLES lists them, then call, action,
// occurrence (none first) and path (none first).
TEST(FaultPoint, OrdersByRoleCallActionAndPlace) {
  // delay=5 stands before delay=20, so delays compare as numbers; as texts, 20 would come first.
  const std::vector<std::string> sorted{
      "listener:rename:delay=5",   "listener:rename:delay=20",  "listener:rename:error=EIO",
      "listener:rename:kill",      "listener:rename:kill@1",    "listener:rename:kill@1/path=a",
      "listener:rename:kill@2",    "listener:write:kill@1",     "send:rename:kill@1",
      "hook-check:rename:kill@1",  "stop:rename:kill@1",
  };
  std::map<FaultPoint, std::string> points;
  // Inserting from the last to the first shows that the order comes from the comparison and not
  // from the insertion. Two points the map took for equal would leave one entry fewer, and the
  // lists would differ.
  for (auto text = sorted.rbegin(); text != sorted.rend(); ++text) points.emplace(parse_fault_point(*text), *text);
  std::vector<std::string> order;
  for (const auto& [point, text] : points) order.push_back(text);
  EXPECT_EQ(order, sorted);
  EXPECT_EQ(parse_fault_point("send:write:kill@1"), parse_fault_point("send:write:kill@1"));
  EXPECT_NE(parse_fault_point("send:write:kill@1"), parse_fault_point("send:write:kill@1/path=m"));
}

struct BadPoint {
  const char* name;
  const char* input;  // a --fault text, or JSON when it starts with '{' or '['
  const char* message;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name; without it the
// parameter would appear as raw bytes.
void PrintTo(const BadPoint& c, std::ostream* out) { *out << c.name; }

class BadFaultPoints : public ::testing::TestWithParam<BadPoint> {};

TEST_P(BadFaultPoints, AreRefusedNamingWhatIsWrong) {
  const std::string input = GetParam().input;
  try {
    // The first character picks the parser. The bracket counts as JSON so that a value that is no
    // object reaches the JSON reader.
    if (input.starts_with('{') || input.starts_with('[')) {
      // The prefix goes before a field's name in a message, as in 'point.role'; for the value
      // itself the message says 'point', without the dot.
      fault_point_from_json(nlohmann::json::parse(input), "point.");
    } else {
      parse_fault_point(input);
    }
    FAIL() << "accepted";
  } catch (const ExploreError& error) {
    EXPECT_EQ(std::string(error.what()), GetParam().message);
  }
}

// The first three rows are good --fault values that are too wide for a point. The JSON object rows
// each break one field and keep the others valid, so the expected message does not depend on which
// field is read first. A missing occurrence is refused, although null is accepted as having none.
INSTANTIATE_TEST_SUITE_P(
    FaultPoint, BadFaultPoints,
    ::testing::Values(
        BadPoint{"every_role", "all:rename:kill@1", "'all:rename:kill@1': a fault point is of one role, not all"},
        BadPoint{"two_calls", "send:rename,unlink:kill",
                 "'send:rename,unlink:kill': a fault point is of one system call"},
        BadPoint{"delay_range", "send:rename:delay=1..5",
                 "'send:rename:delay=1..5': a fault point has one delay, not a range"},
        BadPoint{"not_a_fault", "send:rename", "'send:rename': not ROLE:SYSCALLS:ACTION[@N]"},
        BadPoint{"not_an_object", R"(["listener"])", "'point' is [\"listener\"], not an object"},
        BadPoint{"role_missing", R"({"call":"rename","action":"kill","occurrence":1,"path":null})",
                 "'point.role' is missing"},
        BadPoint{"role_all", R"({"role":"all","call":"rename","action":"kill","occurrence":1,"path":null})",
                 "'point.role' is \"all\", not listener, send, hook-check or stop"},
        BadPoint{"call_not_a_name", R"({"role":"send","call":"re name","action":"kill","occurrence":1,"path":null})",
                 "'point.call' is \"re name\", not a system call name"},
        BadPoint{"call_a_number", R"({"role":"send","call":7,"action":"kill","occurrence":1,"path":null})",
                 "'point.call' is 7, not a text"},
        BadPoint{"action_unknown", R"({"role":"send","call":"rename","action":"pause","occurrence":1,"path":null})",
                 "'point.action': 'pause': the action 'pause' is not delay=MS|A..B, delay-exit=MS|A..B, error=ERRNO, "
                 "kill or trace"},
        BadPoint{"action_range",
                 R"({"role":"send","call":"rename","action":"delay=1..5","occurrence":1,"path":null})",
                 "'point.action': 'delay=1..5': a fault point has one delay, not a range"},
        BadPoint{"occurrence_missing", R"({"role":"send","call":"rename","action":"kill","path":null})",
                 "'point.occurrence' is missing"},
        BadPoint{"occurrence_zero", R"({"role":"send","call":"rename","action":"kill","occurrence":0,"path":null})",
                 "'point.occurrence' is 0, not a whole number from 1 to 65535"},
        BadPoint{"occurrence_negative",
                 R"({"role":"send","call":"rename","action":"kill","occurrence":-3,"path":null})",
                 "'point.occurrence' is -3, not a whole number from 1 to 65535"},
        BadPoint{"path_absolute", R"({"role":"send","call":"rename","action":"kill","occurrence":null,"path":"/x"})",
                 "'point.path': the path '/x' is absolute, not relative to the agent's folder"},
        BadPoint{"path_not_text", R"({"role":"send","call":"rename","action":"kill","occurrence":null,"path":[]})",
                 "'point.path' is [], not a text"}),
    [](const ::testing::TestParamInfo<BadPoint>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace skorrel::explore
