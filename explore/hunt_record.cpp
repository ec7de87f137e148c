/*
 * Builds the JSON objects a hunt's record is made of and returns them to the caller; nothing here
 * writes to a file. The hunt's description is an object of its own, a trial's line is an
 * exploration's line with one member added, and a finding's line nests everything under a single
 * key. The ordered JSON type keeps members in the order they are assigned, so moving an assignment
 * changes the text of the record.
 */
#include "explore/hunt_record.h"

#include "explore/record.h"

namespace skorrel::explore {

nlohmann::ordered_json hunt_description(const HuntOptions& options, const std::string& program,
                                        const std::optional<std::string>& morv_fault) {
  nlohmann::ordered_json hunt;
  hunt["kind"] = HUNT_RECORD_KIND;
  hunt["record_version"] = RECORD_VERSION;
  hunt["trials"] = options.trials;
  // An unset option is written as null, so its key is still present. The value is wrapped
  // explicitly because a double and nullptr have no common type for the conditional.
  hunt["duration_s"] = options.duration_s ? nlohmann::ordered_json(*options.duration_s) : nullptr;
  hunt["until_violation"] = options.until_violation;
  hunt["jobs"] = options.jobs;
  hunt["hook_delay"] = options.hook_delay.text();
  hunt["pulse_interval"] = options.pulse_interval.text();
  hunt["settle"] = options.settle ? nlohmann::ordered_json(options.settle->text()) : nullptr;
  hunt["seed"] = options.seed;
  hunt["product"] = options.product;
  hunt["expect"] = guarantee_name(options.expect);
  hunt["messages"] = options.plan.messages;
  hunt["senders"] = options.plan.senders;
  hunt["delays"] = options.delays;
  hunt["kills"] = options.kills;
  hunt["errors"] = options.errors ? nlohmann::ordered_json(*options.errors) : nullptr;
  hunt["profile_trials"] = options.profile_trials;
  hunt["initial_trials"] = options.initial_trials;
  hunt["deadline_ms"] = options.deadline_ms;
  // Shard 2 of 8 is recorded as the text "2/8".
  hunt["shard"] = std::to_string(options.shard) + "/" + std::to_string(options.shard_count);
  hunt["program"] = program;
  hunt["morv_fault"] = morv_fault ? nlohmann::ordered_json(*morv_fault) : nullptr;
  return hunt;
}

nlohmann::ordered_json hunt_trial_line(const TrialResult& result, std::string_view phase, const HuntArm* arm) {
  // The exploration's line arrives as text and is parsed back so that a member can be added to it;
  // text that is not valid JSON would throw here.
  nlohmann::ordered_json line = nlohmann::ordered_json::parse(record_line(result));
  nlohmann::ordered_json hunt;
  hunt["phase"] = phase;
  // A null arm, as for a trial outside the search, gives null for both point and kind.
  hunt["point"] = arm ? nlohmann::ordered_json(arm->label()) : nullptr;
  hunt["kind"] = arm ? nlohmann::ordered_json(arm_kind_name(arm->kind)) : nullptr;
  line["hunt"] = std::move(hunt);
  return line;
}

nlohmann::ordered_json hunt_finding_line(const HuntFinding& finding) {
  nlohmann::ordered_json entry;
  entry["point"] = finding.arm;
  entry["outcome"] = outcome_name(finding.outcome);
  entry["trial"] = finding.trial;
  entry["search_trials"] = finding.search_trials;
  entry["seconds"] = finding.seconds;
  nlohmann::ordered_json reproduction;
  reproduction["hook_delay_ms"] = finding.reproduction.hook_delay_ms();
  reproduction["pulse_interval_ms"] = finding.reproduction.timing.pulse_interval_ms;
  reproduction["settle"] = finding.reproduction.timing.settle.text();
  nlohmann::ordered_json faults = nlohmann::ordered_json::array();
  for (const DrawnFault& drawn : finding.reproduction.faults) faults.push_back(drawn.text());
  reproduction["faults"] = std::move(faults);
  entry["reproduction"] = std::move(reproduction);
  // Zero stands for the first trial and is resolved here: trial 42 with shrunk_from 0 is written
  // as 42.
  entry["shrunk_from"] = finding.shrunk_from == 0 ? finding.trial : finding.shrunk_from;
  entry["shrinks"] = finding.shrinks;
  entry["shrink_runs"] = finding.shrink_runs;
  entry["confirmed"] = finding.confirmed;
  entry["confirm_runs"] = finding.confirm_runs;
  entry["explanation"] =
      finding.explanation ? explanation_to_json(*finding.explanation) : nlohmann::ordered_json(nullptr);
  nlohmann::ordered_json line;
  line["hunt_finding"] = std::move(entry);
  return line;
}

}  // namespace skorrel::explore
