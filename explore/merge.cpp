#include "explore/merge.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <map>
#include <optional>
#include <set>

#include <nlohmann/json.hpp>

#include "explore/delay_plan.h"
#include "explore/fault.h"
#include "text/number.h"

namespace skorrel::explore {
namespace {

using nlohmann::json;
using std::chrono::milliseconds;

// What `read` makes of one line, or why it cannot, told with the line's place.
template <class Read>
auto at_place(const std::string& place, Read read) {
  try {
    return read();
  } catch (const std::exception& error) {
    throw ExploreError(place + ": " + error.what());
  }
}

Settle settle_of(const json& value) { return parse_settle(value.get<std::string>()); }

std::optional<double> optional_number(const json& line, const char* key) {
  const auto found = line.find(key);
  if (found == line.end() || found->is_null()) return std::nullopt;
  return found->get<double>();
}

Options options_of(const json& description) {
  Options options;
  options.trials = description.at("trials").get<std::uint64_t>();
  if (!description.at("duration_s").is_null()) options.duration_s = description.at("duration_s").get<double>();
  options.until_violation = description.at("until_violation").get<bool>();
  options.hook_delay = parse_delay_plan(description.at("hook_delay").get<std::string>());
  options.pulse_interval_ms = description.at("pulse_interval_ms").get<unsigned>();
  options.settle = settle_of(description.at("settle"));
  options.seed = description.at("seed").get<std::uint64_t>();
  options.seed_given = true;
  options.product = description.at("product").get<std::string>();
  for (const json& fault : description.at("faults")) options.faults.push_back(parse_fault(fault.get<std::string>()));
  const std::optional<Guarantee> expect = guarantee_named(description.at("expect").get<std::string>());
  if (!expect) throw ExploreError("unknown guarantee " + description.at("expect").dump());
  options.expect = *expect;
  options.one_cpu = description.at("cpu").get<std::string>() == "one";
  options.hogs = description.at("hogs").get<unsigned>();
  options.deadline_ms = description.at("deadline_ms").get<unsigned>();
  options.jobs = description.at("jobs").get<unsigned>();
  if (const auto tracer = description.find("strace"); tracer != description.end() && tracer->is_string()) {
    options.tracer_version = tracer->get<std::string>();
  }
  options.plan.messages = description.at("messages").get<unsigned>();
  options.plan.senders = description.at("senders").get<unsigned>();
  options.plan.hook_checks = description.at("hook_checks").get<unsigned>();
  // Records of before gathered nothing once the message was seen.
  options.linger = milliseconds(description.value("linger_ms", 0u));
  return options;
}

// "exited 3" or "killed by SIGSEGV", as ProcessEnd::text() writes it; a signal's number is
// not kept in words, so a signal reads back as one whose name is unknown here.
std::optional<ProcessEnd> end_from_text(const json& value) {
  if (value.is_null()) return std::nullopt;
  const std::string text = value.get<std::string>();
  if (text.starts_with("exited ")) {
    const std::string code = text.substr(7);
    return ProcessEnd{static_cast<std::int32_t>(std::stol(code)), std::nullopt};
  }
  if (text.starts_with("killed by ")) return ProcessEnd{-1, 0};
  throw ExploreError("unknown end " + value.dump());
}

MessageHistory message_of(const json& entry) {
  MessageHistory message;
  message.token = entry.at("token").get<std::string>();
  message.sender = entry.at("sender").get<unsigned>();
  message.send_started_ms = optional_number(entry, "send_started_ms");
  message.send_done_ms = optional_number(entry, "send_done_ms");
  if (const auto end = entry.find("send_end"); end != entry.end()) {
    message.send_end = end_from_text(*end);
  } else {
    // Records of before: the exit code alone, -1 for a signal.
    message.send_end = ProcessEnd{entry.at("send_status").get<std::int32_t>(), std::nullopt};
  }
  message.send_error = entry.at("send_stderr").get<std::string>();
  message.stream_count = entry.at("stream").get<std::uint64_t>();
  message.hook_counts = entry.at("hooks").get<std::vector<std::uint64_t>>();
  message.stream_seen_ms = optional_number(entry, "stream_seen_ms");
  return message;
}

TrialResult trial_of(const json& line, const Options& options) {
  TrialResult result;
  TrialSettings& settings = result.settings;
  settings.number = line.at("trial").get<std::uint64_t>();
  settings.timing = trial_timing(milliseconds(line.at("hook_delay_ms").get<unsigned>()),
                                 line.at("pulse_interval_ms").get<unsigned>(), settle_of(line.at("settle")),
                                 options.linger);
  settings.deadline = milliseconds(options.deadline_ms);
  settings.product = options.product;
  const auto faults = line.find("faults");
  for (std::size_t i = 0; i < options.faults.size(); ++i) {
    DrawnFault drawn{options.faults[i], options.faults[i].action.delay.from_ms};
    FaultFiring firing;
    if (faults != line.end() && i < faults->size()) {
      const json& fault = faults->at(i);
      if (!fault.at("delay_ms").is_null()) drawn.delay_ms = fault.at("delay_ms").get<unsigned>();
      firing.fired = fault.value("fired", std::uint64_t{0});
      firing.most_calls = fault.value("most_calls", std::uint64_t{0});
    }
    settings.faults.push_back(std::move(drawn));
    result.fired.push_back(firing);
  }
  settings.one_cpu = options.one_cpu;
  settings.hogs = options.hogs;
  settings.plan = options.plan;
  settings.expect = options.expect;
  const std::optional<Outcome> outcome = outcome_named(line.at("outcome").get<std::string>());
  if (!outcome) throw ExploreError("unknown outcome " + line.at("outcome").dump());
  result.outcome = *outcome;
  if (!line.at("failure").is_null()) result.failure = line.at("failure").get<std::string>();
  result.verdict_ms = optional_number(line, "verdict_ms");
  result.ended_s = optional_number(line, "ended_s");
  result.stream_text = line.value("stream_stdout", std::string());
  result.hook_text = line.value("hook_stdout", std::string());
  result.listener_restarted = line.value("listener_restarted", false);
  result.hook_check_killed = line.value("hook_check_killed", false);
  if (const auto end = line.find("listener_end"); end != line.end()) result.listener_end = end_from_text(*end);
  if (const auto hooks = line.find("hook_checks"); hooks != line.end()) {
    for (const json& entry : *hooks) {
      HookCheckRun hook;
      hook.started_ms = entry.at("started_ms").get<double>();
      hook.done_ms = entry.at("done_ms").get<double>();
      hook.end = end_from_text(entry.at("end")).value_or(ProcessEnd{});
      result.hook_checks.push_back(std::move(hook));
    }
  } else if (const std::optional<double> done = optional_number(line, "hook_done_ms")) {
    // Records of before: one hook check, its end alone.
    HookCheckRun hook;
    hook.started_ms = *done;
    hook.done_ms = *done;
    hook.end = ProcessEnd{0, std::nullopt};
    result.hook_checks.push_back(hook);
  }
  if (const auto messages = line.find("messages"); messages != line.end()) {
    for (const json& entry : *messages) result.messages.push_back(message_of(entry));
    result.unexpected_lines = line.at("unexpected_lines").get<std::vector<std::string>>();
    result.unexpected_left_out = line.value("unexpected_lines_left_out", std::uint64_t{0});
  } else {
    // A record of one message from before: its counts and times at the top level.
    MessageHistory message;
    message.sender = 1;
    message.send_done_ms = optional_number(line, "send_done_ms");
    if (message.send_done_ms) message.send_end = ProcessEnd{0, std::nullopt};
    message.stream_count = line.at("stream_count").get<std::uint64_t>();
    message.hook_counts = {line.at("hook_count").get<std::uint64_t>()};
    message.stream_seen_ms = optional_number(line, "stream_seen_ms");
    result.messages.push_back(std::move(message));
  }
  return result;
}

// The description with what may differ between the slices of one exploration left out: the
// slice's index, the jobs of the machine it ran on and how the program was called.
json comparable(json description) {
  const std::string shard = description.at("shard").get<std::string>();
  description["shard"] = shard.substr(shard.find('/') + 1);
  description.erase("program");
  description.erase("jobs");
  // Each slice's machine has a strace of its own.
  description.erase("strace");
  return description;
}

// The first option in which two descriptions differ, as "NAME A, not B".
std::string first_difference(const json& first, const json& other) {
  for (auto item = first.begin(); item != first.end(); ++item) {
    const auto found = other.find(item.key());
    const std::string theirs = found == other.end() ? "nothing" : found->dump();
    if (found == other.end() || *found != item.value()) {
      return (item.key() == "shard" ? std::string("shard count") : item.key()) + " " + theirs + ", not " +
             item.value().dump();
    }
  }
  for (auto item = other.begin(); item != other.end(); ++item) {
    if (!first.contains(item.key())) return item.key() + " " + item.value().dump() + ", not nothing";
  }
  return "nothing";
}

}  // namespace

MergedRecords merge_records(const std::vector<std::string>& names, const std::vector<std::string>& texts) {
  MergedRecords merged;
  std::optional<json> first_description;
  std::string first_name;
  std::map<std::uint64_t, std::string> seen;  // trial number: the record it came from
  for (std::size_t file = 0; file < texts.size(); ++file) {
    const std::string& text = texts[file];
    std::size_t at = 0;
    for (std::size_t number = 1; at < text.size(); ++number) {
      const std::size_t end = std::min(text.find('\n', at), text.size());
      const std::string place = names[file] + ":" + std::to_string(number);
      const std::string content = text.substr(at, end - at);
      at = end + 1;
      if (content.find_first_not_of(" \t\r") == std::string::npos) continue;
      const json line = at_place(place, [&] {
        json parsed = json::parse(content);
        if (!parsed.is_object() || !parsed.contains("exploration")) {
          throw ExploreError("not a trial of a skorrel-explore record (no exploration)");
        }
        return parsed;
      });
      const json& description = line.at("exploration");
      if (!first_description) {
        first_description = at_place(place, [&] { return comparable(description); });
        first_name = names[file];
        merged.options = at_place(place, [&] { return options_of(description); });
        at_place(place, [&] {
          merged.context.program = description.at("program").get<std::string>();
          if (!description.at("morv_fault").is_null()) {
            merged.context.morv_fault = description.at("morv_fault").get<std::string>();
          }
        });
        merged.context.product = merged.options.product;
        merged.context.expect = merged.options.expect;
        merged.context.one_cpu = merged.options.one_cpu;
        merged.context.hogs = merged.options.hogs;
        merged.context.plan = merged.options.plan;
      } else if (const json other = at_place(place, [&] { return comparable(description); });
                 other != *first_description) {
        throw ExploreError(place + " is a trial of another exploration than " + first_name + "'s: " +
                           first_difference(*first_description, other));
      }
      TrialResult result = at_place(place, [&] { return trial_of(line, merged.options); });
      const auto [where, inserted] = seen.emplace(result.settings.number, names[file]);
      if (!inserted) {
        throw ExploreError("trial " + std::to_string(result.settings.number) + " is in " + where->second +
                           " and again at " + place);
      }
      if (result.ended_s) merged.elapsed_s = std::max(merged.elapsed_s, *result.ended_s);
      merged.results.push_back(std::move(result));
    }
  }
  if (!first_description) throw ExploreError("the records hold no trial");
  std::sort(merged.results.begin(), merged.results.end(),
            [](const TrialResult& a, const TrialResult& b) { return a.settings.number < b.settings.number; });
  return merged;
}

}  // namespace skorrel::explore
