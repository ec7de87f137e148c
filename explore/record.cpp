#include "explore/record.h"

#include <cerrno>
#include <cmath>
#include <stdexcept>
#include <system_error>

#include <nlohmann/json.hpp>

namespace skorrel::explore {
namespace {

nlohmann::json milliseconds(const std::optional<double>& value) {
  if (!value) return nullptr;
  // Microseconds are as fine as the clocks involved are worth.
  return std::round(*value * 1000.0) / 1000.0;
}

std::string system_error_text() { return std::generic_category().message(errno); }

}  // namespace

nlohmann::ordered_json exploration_description(const Options& options, const ReproductionContext& context) {
  nlohmann::ordered_json description;
  description["trials"] = options.trials;
  description["duration_s"] = options.duration_s ? nlohmann::ordered_json(*options.duration_s) : nullptr;
  description["until_violation"] = options.until_violation;
  description["hook_delay"] = options.hook_delay.text();
  description["pulse_interval_ms"] = options.pulse_interval_ms;
  description["settle"] = options.settle.text();
  description["seed"] = options.seed;
  description["product"] = options.product;
  nlohmann::ordered_json faults = nlohmann::ordered_json::array();
  for (const Fault& fault : options.faults) faults.push_back(fault.text);
  description["faults"] = std::move(faults);
  description["expect"] = guarantee_name(options.expect);
  description["cpu"] = options.one_cpu ? "one" : "any";
  description["hogs"] = options.hogs;
  description["deadline_ms"] = options.deadline_ms;
  description["messages"] = options.plan.messages;
  description["senders"] = options.plan.senders;
  description["hook_checks"] = options.plan.hook_checks;
  description["jobs"] = options.jobs;
  description["shard"] = std::to_string(options.shard) + "/" + std::to_string(options.shard_count);
  description["program"] = context.program;
  description["morv_fault"] = context.morv_fault ? nlohmann::ordered_json(*context.morv_fault) : nullptr;
  return description;
}

std::string record_line(const TrialResult& result, const nlohmann::ordered_json& exploration) {
  nlohmann::ordered_json line;
  const TrialSettings& settings = result.settings;
  line["trial"] = settings.number;
  line["hook_delay_ms"] = settings.hook_delay_ms();
  line["pulse_interval_ms"] = settings.timing.pulse_interval_ms;
  line["settle"] = settings.timing.settle.text();
  line["cpu"] = settings.one_cpu ? "one" : "any";
  line["hogs"] = settings.hogs;
  if (!settings.faults.empty()) {
    nlohmann::ordered_json faults = nlohmann::ordered_json::array();
    for (std::size_t i = 0; i < settings.faults.size(); ++i) {
      nlohmann::ordered_json fault;
      fault["fault"] = settings.faults[i].text;
      fault["delay_ms"] = settings.faults[i].has_dimension() && i < settings.fault_delay_ms.size()
                              ? nlohmann::ordered_json(settings.fault_delay_ms[i])
                              : nlohmann::ordered_json(nullptr);
      faults.push_back(std::move(fault));
    }
    line["faults"] = std::move(faults);
    line["listener_restarted"] = result.listener_restarted;
    line["hook_check_killed"] = result.hook_check_killed;
  }
  line["outcome"] = outcome_name(result.outcome);
  line["stream_count"] = result.stream_count;
  line["hook_count"] = result.hook_count;
  line["failure"] = result.outcome == Outcome::failed ? nlohmann::json(result.failure) : nlohmann::json(nullptr);
  line["send_done_ms"] = milliseconds(result.send_done_ms);
  line["hook_done_ms"] = milliseconds(result.hook_done_ms);
  line["stream_seen_ms"] = milliseconds(result.stream_seen_ms);
  line["verdict_ms"] = milliseconds(result.verdict_ms);
  if (!result.messages.empty()) {
    nlohmann::ordered_json messages = nlohmann::ordered_json::array();
    for (const MessageHistory& message : result.messages) {
      nlohmann::ordered_json entry;
      entry["token"] = message.token;
      entry["sender"] = message.sender;
      entry["send_started_ms"] = std::round(message.send_started_ms * 1000.0) / 1000.0;
      entry["send_done_ms"] = std::round(message.send_done_ms * 1000.0) / 1000.0;
      entry["send_status"] = message.send_code;
      entry["send_stderr"] = message.send_error;
      entry["fate"] = fate_name(result.fate_of(message));
      entry["stream"] = message.stream_count;
      entry["hooks"] = message.hook_counts;
      messages.push_back(std::move(entry));
    }
    line["messages"] = std::move(messages);
    line["unexpected_lines"] = result.unexpected_lines;
  }
  if (result.ended_s) line["ended_s"] = std::round(*result.ended_s * 1000.0) / 1000.0;
  if (result.outcome == Outcome::duplicated || result.outcome == Outcome::lost) {
    line["stream_stdout"] = result.stream_text;
    line["hook_stdout"] = result.hook_text;
  }
  if (!exploration.is_null()) line["exploration"] = exploration;
  // Texts from the product may hold anything: invalid UTF-8 is replaced, not thrown about.
  return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

RecordFile::RecordFile(const std::filesystem::path& path, nlohmann::ordered_json exploration)
    : path_(path), exploration_(std::move(exploration)) {
  out_.open(path, std::ios::binary | std::ios::trunc);
  if (!out_) throw std::runtime_error("cannot create " + path.string() + ": " + system_error_text());
}

void RecordFile::write(const TrialResult& result) {
  out_ << record_line(result, exploration_);
  out_.flush();
  if (!out_) throw std::runtime_error("cannot write to " + path_.string() + ": " + system_error_text());
}

}  // namespace skorrel::explore
