// The timeline as text and as JSON (timeline.h).

#include "explore/timeline.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "explore/error.h"

namespace skorrel::explore {
namespace {

// The widest call text after which the marks still line up; a longer one pushes its mark.
constexpr std::size_t MARK_COLUMN_MAX = 110;

// Characters, not bytes, for the columns: "…" is one.
std::size_t width_of(const std::string& text) {
  // In UTF-8 every byte after a character's first has the form 10xxxxxx, so counting the bytes
  // that don't counts characters: "…" is the bytes E2 80 A6, and only E2 counts.
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string padded(const std::string& text, std::size_t width) {
  // Text that already fills the column comes back whole, never cut. The test also guards the
  // unsigned subtraction, which would wrap to a huge length for wider text, as happens with a call
  // wider than MARK_COLUMN_MAX.
  const std::size_t have = width_of(text);
  return have >= width ? text : text + std::string(width - have, ' ');
}

std::string who_of(const TimelineEvent& event) {
  return event.pid ? event.who + " " + std::to_string(*event.pid) : event.who;
}

std::string what_of(const TimelineEvent& event) {
  // A harness step carries its whole label in `call`, so it has to leave before the parentheses
  // are added.
  if (!event.pid) return event.call;
  if (event.call == "exited") return "exited with " + event.result;
  if (event.call == "killed") return "killed by " + event.result;
  std::string text = event.call + "(" + event.args + ")";
  if (!event.result.empty()) text += " " + event.result;
  return text;
}

}  // namespace

std::string render_timeline(const Timeline& timeline) {
  std::size_t who_width = 0;
  std::size_t what_width = 0;
  for (const TimelineEvent& event : timeline.events) {
    who_width = std::max(who_width, width_of(who_of(event)));
    // Only marked events widen this column, as the others are printed without padding. With marked
    // texts 40 and 300 wide the column is 110: the first is padded by 70 spaces, the second pushes
    // its own mark out and no other.
    if (!event.mark.empty()) what_width = std::max(what_width, std::min(MARK_COLUMN_MAX, width_of(what_of(event))));
  }
  std::string text;
  for (const TimelineEvent& event : timeline.events) {
    char time[32];
    // Three decimals of a millisecond show the microseconds. The width of 9 keeps times up to
    // 99999.999 aligned: 12.5 becomes "   12.500".
    std::snprintf(time, sizeof time, "%9.3f", event.time_ms);
    std::string line = std::string(time) + "  " + padded(who_of(event), who_width) + "  ";
    if (event.mark.empty()) {
      line += what_of(event);
    } else {
      line += padded(what_of(event), what_width) + "   " + event.mark;
    }
    text += line + "\n";
  }
  for (const LeftOut& left : timeline.left_out) {
    if (left.calls == 0) continue;
    text += left.who + " " + std::to_string(left.pid) + ": " + std::to_string(left.calls) +
            (left.calls == 1 ? " call" : " calls") + " left out\n";
  }
  if (timeline.events_dropped > 0) {
    text += std::to_string(timeline.events_dropped) + " more events not kept: the timeline keeps " +
            std::to_string(TIMELINE_MAX_EVENTS) + "\n";
  }
  return text;
}

// Strings go in byte for byte. nlohmann checks for valid UTF-8 only when the result is dumped, and
// throws by default, so whoever dumps traced bytes chooses the error handler, as draw_timeline
// does.
nlohmann::ordered_json timeline_to_json(const Timeline& timeline) {
  nlohmann::ordered_json json;
  json["events"] = nlohmann::ordered_json::array();
  for (const TimelineEvent& event : timeline.events) {
    nlohmann::ordered_json entry;
    entry["time_ms"] = event.time_ms;
    entry["who"] = event.who;
    // The key is written even without a pid, because timeline_from_json reads it with at(), which
    // throws on a missing key.
    entry["pid"] = event.pid ? nlohmann::ordered_json(*event.pid) : nlohmann::ordered_json(nullptr);
    entry["call"] = event.call;
    entry["args"] = event.args;
    entry["result"] = event.result;
    entry["mark"] = event.mark;
    json["events"].push_back(std::move(entry));
  }
  json["left_out"] = nlohmann::ordered_json::array();
  for (const LeftOut& left : timeline.left_out) {
    json["left_out"].push_back({{"who", left.who}, {"pid", left.pid}, {"calls", left.calls}});
  }
  json["events_dropped"] = timeline.events_dropped;
  return json;
}

Timeline timeline_from_json(const nlohmann::ordered_json& json) {
  Timeline timeline;
  try {
    // Checked by hand because nlohmann iterates over null as over an empty list: {"events": null}
    // would otherwise pass as a timeline without events.
    for (const char* list : {"events", "left_out"}) {
      if (!json.at(list).is_array()) throw ExploreError(std::string("not a timeline: '") + list + "' is not a list");
    }
    for (const nlohmann::ordered_json& entry : json.at("events")) {
      TimelineEvent event;
      event.time_ms = entry.at("time_ms").get<double>();
      event.who = entry.at("who").get<std::string>();
      if (!entry.at("pid").is_null()) event.pid = entry.at("pid").get<std::uint64_t>();
      event.call = entry.at("call").get<std::string>();
      event.args = entry.at("args").get<std::string>();
      event.result = entry.at("result").get<std::string>();
      event.mark = entry.at("mark").get<std::string>();
      timeline.events.push_back(std::move(event));
    }
    for (const nlohmann::ordered_json& entry : json.at("left_out")) {
      timeline.left_out.push_back({entry.at("who").get<std::string>(), entry.at("pid").get<std::uint64_t>(),
                                   entry.at("calls").get<std::uint64_t>()});
    }
    timeline.events_dropped = json.at("events_dropped").get<std::uint64_t>();
  } catch (const nlohmann::json::exception& error) {
    // A missing key and a value of the wrong type both arrive here, since at() and get() throw
    // types derived from this one. The half-filled timeline is dropped with the exception.
    throw ExploreError(std::string("not a timeline: ") + error.what());
  }
  return timeline;
}

}  // namespace skorrel::explore
