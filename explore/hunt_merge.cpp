/*
 * Rebuilds a hunt's summary from the JSON-lines records of its shares. The first line read fixes
 * the hunt's description, from which the options are restored, and later lines must carry the same
 * description apart from their share. A line is then a closing line, a finding or a trial:
 * findings are kept one per fault point and outcome, search trials are collected along with their
 * arms. Once every line is read, a new HuntSearch is fed those trials in reading order, which
 * restores the counts. What the records lack ends up as text in `missing`, not as an error.
 */
#include "explore/hunt_merge.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "explore/hunt_record.h"
#include "explore/options.h"
#include "explore/record_fields.h"

namespace skorrel::explore {
namespace {

using json = nlohmann::json;

// Without a newline, find gives npos and substr takes the whole text. An empty text does not parse
// and gives nothing.
std::optional<json> first_line(const std::string& text) {
  const std::string line = text.substr(0, text.find('\n'));
  try {
    return json::parse(line);
  } catch (const json::exception&) {
    return std::nullopt;
  }
}

// The hunt's options from its description.
HuntOptions options_of(const RecordFields& hunt) {
  HuntOptions options;
  options.trials = hunt.whole("trials", 1);
  options.duration_s = hunt.optional_time("duration_s");
  options.until_violation = hunt.flag_or("until_violation", false);
  options.jobs = static_cast<unsigned>(hunt.whole("jobs", 1, 1024));
  options.hook_delay = parse_delay_plan(hunt.text("hook_delay"));
  options.pulse_interval = parse_delay_plan(hunt.text("pulse_interval"));
  // Stays empty when the record names none; merge_hunt_records then falls back to Settle::ready(),
  // having no profile to fit one from.
  if (const std::optional<std::string> settle = hunt.optional_text("settle")) options.settle = parse_settle(*settle);
  options.seed = hunt.whole("seed");
  options.seed_given = true;
  options.product = hunt.text("product");
  const std::optional<Guarantee> expect = guarantee_named(hunt.text("expect"));
  if (!expect) throw hunt.refusal("expect", "not a guarantee");
  options.expect = *expect;
  options.plan.messages = static_cast<unsigned>(hunt.whole("messages", 1, 10'000));
  options.plan.senders = static_cast<unsigned>(hunt.whole("senders", 1, 256));
  options.delays = hunt.flag_or("delays", true);
  options.kills = hunt.flag_or("kills", true);
  options.errors = hunt.optional_text("errors");
  // This bound and the next repeat MAX_PROFILE_TRIALS and MAX_INITIAL_TRIALS of the hunt's command
  // line. Raise them together, or a hunt that was allowed to run writes a record outside the range
  // given here.
  options.profile_trials = static_cast<unsigned>(hunt.whole("profile_trials", 1, 100));
  options.initial_trials = static_cast<unsigned>(hunt.whole("initial_trials", 1, 1000));
  options.deadline_ms = static_cast<unsigned>(hunt.whole("deadline_ms", 100, 3'600'000));
  if (!parse_shard(hunt.text("shard"), options.shard, options.shard_count)) throw hunt.refusal("shard", "not I/N");
  return options;
}

// An arm from its label and kind, as a trial line names them.
HuntArm arm_named(const std::string& label, const std::string& kind) {
  HuntArm arm;
  // A kind is known by comparing its name with arm_kind_name of each entry, so a new kind must
  // join this list before its trial lines can be read.
  const std::array<HuntArm::Kind, 5> kinds{HuntArm::Kind::plain, HuntArm::Kind::delay, HuntArm::Kind::kill,
                                           HuntArm::Kind::error, HuntArm::Kind::combined};
  const auto found =
      std::find_if(kinds.begin(), kinds.end(), [&](HuntArm::Kind k) { return arm_kind_name(k) == kind; });
  if (found == kinds.end()) throw ExploreError("unknown kind of fault point '" + kind + "'");
  arm.kind = *found;
  // A plain arm has no faults, so its label is not parsed as one.
  if (arm.kind == HuntArm::Kind::plain) return arm;
  // Splits the label at each " + " and parses the pieces as faults. For "X + Y" the separator is
  // found at 1, "X" is taken, `at` moves to 4 and the rest, "Y", ends the loop.
  for (std::size_t at = 0;;) {
    const std::size_t plus = label.find(" + ", at);
    arm.faults.push_back(parse_fault(label.substr(at, plus == std::string::npos ? std::string::npos : plus - at)));
    if (plus == std::string::npos) break;
    at = plus + 3;
  }
  return arm;
}

// Reads one finding back with its reproduction. Three fields may be absent: shrunk_from, shrinks
// and explanation.
HuntFinding finding_of(const RecordFields& entry) {
  HuntFinding finding;
  finding.arm = entry.text("point");
  const std::optional<Outcome> outcome = outcome_named(entry.text("outcome"));
  if (!outcome) throw entry.refusal("outcome", "not an outcome");
  finding.outcome = *outcome;
  finding.trial = entry.whole("trial", 1);
  finding.search_trials = entry.whole("search_trials");
  finding.seconds = entry.time("seconds");
  const RecordFields again = entry.object("reproduction");
  // The linger is not read but derived from the pulse again, by the same default_linger that
  // trial_options uses.
  finding.reproduction.timing =
      trial_timing(std::chrono::milliseconds(again.whole("hook_delay_ms", 0, 60'000)),
                   static_cast<unsigned>(again.whole("pulse_interval_ms", 1, 60'000)), parse_settle(again.text("settle")),
                   default_linger(static_cast<unsigned>(again.whole("pulse_interval_ms", 1, 60'000))));
  for (const std::string& text : again.texts("faults")) {
    const Fault fault = parse_fault(text);
    finding.reproduction.faults.push_back({fault, fault.action.delay.from_ms});
  }
  // Older records shrank the first trial alone.
  finding.shrunk_from = entry.has("shrunk_from") ? entry.whole("shrunk_from", 1) : finding.trial;
  // An absent count stands for one shrink. The number matters beyond display: merge_hunt_records
  // uses it to choose between findings confirmed equally often.
  finding.shrinks = entry.has("shrinks") ? static_cast<unsigned>(entry.whole("shrinks", 1, 1000)) : 1;
  finding.shrink_runs = static_cast<unsigned>(entry.whole("shrink_runs"));
  finding.confirmed = static_cast<unsigned>(entry.whole("confirmed"));
  finding.confirm_runs = static_cast<unsigned>(entry.whole("confirm_runs"));
  if (entry.has("explanation")) finding.explanation = explanation_from_json(entry.value("explanation"));
  return finding;
}

// One search trial, held back until all lines are read: HuntSearch takes its full list of arms
// when it is built, and a later line may still bring a new arm.
struct SearchTrial {
  std::string label;
  Outcome outcome;
  RaceDraw race;
  bool fired;
};

}  // namespace

bool is_hunt_record(const std::string& text) {
  const std::optional<json> line = first_line(text);
  // Each test guards the next access: `at` throws on an absent key, and `value` below throws on
  // anything but an object.
  if (!line || !line->is_object() || !line->contains("exploration")) return false;
  const json& description = line->at("exploration");
  return description.is_object() && description.value("kind", "") == HUNT_RECORD_KIND;
}

// `names` and `texts` run in parallel, so `names` needs an entry for each text. The order of the
// files matters: it sets the order of the arms, of the replayed trials and of the failures kept.
MergedHunt merge_hunt_records(const std::vector<std::string>& names, const std::vector<std::string>& texts) {
  MergedHunt merged;
  HuntSummary& summary = merged.summary;
  std::optional<json> description;
  std::vector<std::pair<std::string, HuntArm>> arms;  // by label, as first seen
  std::vector<SearchTrial> searched;
  std::map<std::pair<std::string, Outcome>, HuntFinding> findings;
  std::set<unsigned> shares;
  std::vector<std::string> unclosed;
  for (std::size_t file = 0; file < texts.size(); ++file) {
    const std::string& text = texts[file];
    bool closed = false;
    std::size_t number = 0;
    // Goes on by whole lines, and a final newline adds no empty one: in "{}\n{}\n" the second line
    // ends at 5, `at` becomes 6, the size, and the loop stops. An empty file makes no pass and so
    // counts as unclosed.
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = text.find('\n', at);
      const std::string content = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
      at = end == std::string::npos ? text.size() : end + 1;
      ++number;
      try {
        json parsed;
        try {
          parsed = json::parse(content);
        } catch (const json::parse_error& error) {
          // The parser counts bytes from 1, and the end of the input is one past the last. A line
          // of 6 bytes that breaks off fails at byte 7, while a wrong character inside it fails at
          // 6 or less.
          if (error.byte > content.size()) throw ExploreError("the line ends before its JSON does (cut short?)");
          throw ExploreError("not JSON (at byte " + std::to_string(error.byte) + ")");
        }
        const RecordFields line(parsed, "");
        if (!line.contains("exploration")) throw ExploreError("not a line of a skorrel-explore hunt (no exploration)");
        const json& own = line.value("exploration");
        // Runs once, for the first line of the first file that has any.
        if (!description) {
          description = own;
          const RecordFields hunt(own, "exploration.");
          if (hunt.text("kind") != HUNT_RECORD_KIND) throw ExploreError("not a hunt's record");
          summary.options = options_of(hunt);
          merged.context.program = hunt.text("program");
          merged.context.morv_fault = hunt.optional_text("morv_fault");
        }
        // The shares of one hunt differ in their share alone.
        json mine = own;
        json first = *description;
        // A later line's description may be any JSON value, and erase throws on a number or a
        // text. Such a value is left alone and then simply differs from the first.
        if (mine.is_object()) mine.erase("shard");
        first.erase("shard");
        if (mine != first) throw ExploreError("of another hunt than the first record's");
        unsigned share = 1;
        unsigned count = 1;
        parse_shard(RecordFields(own, "exploration.").text("shard"), share, count);
        // The comparison above left the share out, so its count is compared here: 1/3 and 2/3
        // belong together, 1/3 and 2/4 do not.
        if (count != summary.options.shard_count) throw ExploreError("of another hunt than the first record's");
        // Noted at every line, so the share of a record that was cut short is still present; only
        // its closing line is reported as lacking.
        shares.insert(share);
        if (line.contains("slice_end")) {
          closed = true;
          if (line.text("slice_end") == "interrupted") summary.interrupted = true;
        } else if (line.contains("hunt_finding")) {
          HuntFinding finding = finding_of(line.object("hunt_finding"));
          const auto key = std::make_pair(finding.arm, finding.outcome);
          // The first finding of a key is stored as it is. If it has 3 confirmed after 1 shrink,
          // one with 4 confirmed replaces it, as does one with 3 after 2 shrinks; an exact tie
          // keeps the one read first.
          const auto [place, added] = findings.try_emplace(key, finding);
          // The one that reproduced most often; of as many, the later shrink.
          if (!added && (finding.confirmed > place->second.confirmed ||
                         (finding.confirmed == place->second.confirmed && finding.shrinks > place->second.shrinks))) {
            place->second = finding;
          }
        } else {
          const RecordFields hunt = line.object("hunt");
          const std::string phase = hunt.text("phase");
          const std::optional<Outcome> outcome = outcome_named(line.text("outcome"));
          if (!outcome) throw line.refusal("outcome", "not an outcome");
          // A profile trial is counted twice, here and in other_trials, which takes every phase
          // but the search.
          if (phase == "profile") ++summary.plan.profile_trials;
          if (phase != "search") {
            ++summary.other_trials;
            continue;
          }
          const std::string label = hunt.text("point");
          // A vector, not a map, because an arm's place in it becomes its index in the HuntSearch
          // below.
          if (std::none_of(arms.begin(), arms.end(), [&](const auto& arm) { return arm.first == label; })) {
            arms.emplace_back(label, arm_named(label, hunt.text("kind")));
          }
          bool fired = line.contains("faults");
          if (fired) {
            // One fault that did not fire is enough to make the trial count as not fired; a fault
            // without the count reads as 0.
            for (const RecordFields& fault : line.objects("faults")) fired = fired && fault.whole_or("fired", 0) > 0;
          }
          const RaceDraw race{static_cast<unsigned>(line.whole("hook_delay_ms", 0, 60'000)),
                              static_cast<unsigned>(line.whole("pulse_interval_ms", 1, 60'000))};
          searched.push_back({label, *outcome, race, fired});
          if (*outcome == Outcome::failed) {
            ++summary.failed;
            // Only the first ten are kept with their texts, while `failed` goes on counting.
            if (summary.failures.size() < 10) {
              summary.failures.push_back({line.whole("trial", 1), label, line.optional_text("failure").value_or("")});
            }
          }
        }
      } catch (const ExploreError& error) {
        // Puts the file and the line, counted from 1, before the complaint, as in "b.jsonl:3: not
        // JSON (at byte 5)".
        throw ExploreError(names[file] + ":" + std::to_string(number) + ": " + error.what());
      }
    }
    if (!closed) unclosed.push_back(names[file]);
  }
  // Reached without a description only when there are no texts or all are empty, since any line
  // either sets it or throws.
  if (!description) throw ExploreError("the records hold no line");
  // The search replayed: the same outcomes in the same order give the same counts.
  std::vector<HuntArm> in_order;
  for (const auto& [label, arm] : arms) in_order.push_back(arm);
  HuntSearchSettings settings;
  settings.expect = summary.options.expect;
  settings.initial_trials = summary.options.initial_trials;
  HuntSearch search(in_order, settings);
  for (const SearchTrial& trial : searched) {
    const auto at = std::find_if(arms.begin(), arms.end(), [&](const auto& arm) { return arm.first == trial.label; });
    // The label is always found, as it entered `arms` before its trial entered `searched`; the
    // distance from the start is the arm's index.
    search.record({static_cast<std::size_t>(at - arms.begin()), 0}, trial.outcome, trial.race, trial.fired);
  }
  summary.arms = search.arms();
  summary.search_trials = search.trials();
  // Not in the record: how long the hunt took.
  summary.elapsed_s = -1;
  for (auto& [key, finding] : findings) summary.findings.push_back(std::move(finding));
  // The map held the findings by point and outcome; this puts them in the order of their trials.
  std::sort(summary.findings.begin(), summary.findings.end(),
            [](const HuntFinding& a, const HuntFinding& b) { return a.trial < b.trial; });
  Options options = trial_options(summary.options, summary.options.settle.value_or(Settle::ready()));
  merged.context.options = options;
  std::vector<std::string> missing;
  // With 4 shares and only 1 and 3 seen, the text becomes "shares 2, 4 of 4 missing".
  for (unsigned share = 1; share <= summary.options.shard_count; ++share) {
    if (shares.count(share) == 0) missing.push_back(std::to_string(share));
  }
  if (!missing.empty()) {
    std::string list;
    for (const std::string& share : missing) list += (list.empty() ? "" : ", ") + share;
    merged.missing = "shares " + list + " of " + std::to_string(summary.options.shard_count) + " missing";
  }
  for (const std::string& name : unclosed) {
    merged.missing += (merged.missing.empty() ? "" : "; ") + name + " ends without its closing line (cut short?)";
  }
  return merged;
}

}  // namespace skorrel::explore
