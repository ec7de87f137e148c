#pragma once
// --explain's timeline: what every process of one traced trial did to the message, one
// event a line, in time order, from the strace reports of its product invocations
// (strace_log.h) and the harness's own steps.
//
// What concerns the message, and is kept:
//   - calls on the message's files: a file is the message's once its path or the data
//     written to it holds a token, and stays followed through renames (by name) and through
//     the descriptors that opens of it returned, until they are closed; the open of a
//     descriptor that only later turns out to be the message's is kept too;
//   - every delivery: a write to descriptor 1 of a listener or a hook check whose data holds
//     a token; every other call whose data holds a token;
//   - failed calls on paths under the home (the product's state); a call that fails the
//     same way again, with nothing kept of its process in between, counts as a repeat of
//     the first;
//   - injected faults (errors, delays, kills), and the ends of the processes.
// Everything else is left out and counted per process.
//
// A call stands at its return, when its effect is done. A call held longer than
// TIMELINE_HELD_US, or split by strace into its entry and its return, shows both, as two
// events; a call that never returned stands at its entry.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "explore/fault.h"
#include "explore/strace_args.h"
#include "explore/strace_log.h"
#include "race/launcher.h"

namespace skorrel::explore {

// A call held longer than this shows its entry and its return apart.
inline constexpr std::int64_t TIMELINE_HELD_US = 1000;
// The most events a timeline keeps; later ones are counted as left out.
inline constexpr std::size_t TIMELINE_MAX_EVENTS = 5000;

// One line of the timeline.
struct TimelineEvent {
  double time_ms = 0;                // since the trial began, to the microsecond
  std::string who;                   // the role label ("listener", "hook check 2") or "harness"
  std::optional<std::uint64_t> pid;  // none for the harness's steps
  // A call's name, "exited" or "killed" for a process's end, the step for the harness.
  std::string call;
  std::string args;    // shortened, paths under the home relative to it
  std::string result;  // "= 0" and the like; empty for an entry and the harness's steps
  std::string mark;    // "delivery 1: stream", "delayed 24 ms", "killed here", ...

  friend bool operator==(const TimelineEvent&, const TimelineEvent&) = default;
};

// The calls of one process that were left out.
struct LeftOut {
  std::string who;
  std::uint64_t pid = 0;
  std::uint64_t calls = 0;

  friend bool operator==(const LeftOut&, const LeftOut&) = default;
};

struct Timeline {
  std::vector<TimelineEvent> events;  // in time order
  std::vector<LeftOut> left_out;      // in the order the processes first showed
  // Events past TIMELINE_MAX_EVENTS, not kept.
  std::uint64_t events_dropped = 0;

  friend bool operator==(const Timeline&, const Timeline&) = default;
};

// One traced product invocation: who it was, and its trace.
struct TimelineSource {
  std::string who;  // "listener", "fresh listener", "send 1", "hook check 2", "stop"
  ProductInvocation invocation = ProductInvocation::listener;
  StraceLog log;
  // The faults injected into it and their delays, as given to timeline_strace_arguments,
  // which name the delay that struck a (DELAYED) call; without them it is read off the trace.
  std::vector<Fault> faults;
  std::vector<unsigned> delays_ms;
};

// A step of the harness: "listener started", "send 1 done", and when, in milliseconds since
// the trial began.
struct HarnessStep {
  std::string label;
  double time_ms = 0;
};

struct TimelineInput {
  // The trial's home: failed calls below it are kept, and paths below it are shown
  // relative to `shown_from` when they are under it (the agent's folder, say), else
  // relative to the home.
  std::filesystem::path home;
  std::filesystem::path shown_from;
  std::vector<std::string> tokens;
  // Wall-clock microseconds since the epoch at the trial's start: time 0.
  std::int64_t start_us = 0;
  std::vector<HarnessStep> steps;
};

// Reads every source to its end (a few at a time in memory, whatever their length) and
// builds the timeline. Throws ExploreError when a trace cannot be read.
Timeline build_timeline(const TimelineInput& input, std::vector<TimelineSource> sources);

// The timeline as text, one line an event with aligned columns, then what was left out.
std::string render_timeline(const Timeline& timeline);

// {"events": [{time_ms, who, pid, call, args, result, mark}, ...], "left_out": [{who, pid,
// calls}, ...], "events_dropped": N}, pid null for the harness's steps.
nlohmann::ordered_json timeline_to_json(const Timeline& timeline);
// Throws ExploreError naming what is missing or of the wrong type.
Timeline timeline_from_json(const nlohmann::ordered_json& json);

}  // namespace skorrel::explore
