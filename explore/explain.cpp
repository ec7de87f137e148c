/*
 * Picks the violations worth explaining, reruns each with tracing on until one run meets the same
 * fate, and turns the outcome into listing text or JSON. explain_violations drives this:
 * violations_to_explain chooses, explain_violation repeats the trial, and same_fate decides
 * whether a run counts. The resulting Explanation goes to explanation_text for the listing, or
 * through explanation_to_json into a record line, which explanation_from_json can read back.
 */
#include "explore/explain.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "explore/deadline_watch.h"
#include "explore/error.h"
#include "explore/record_fields.h"

namespace skorrel::explore {
namespace {

using Clock = std::chrono::steady_clock;

std::string one_decimal(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", seconds);
  return text;
}

// The explanation's lines below their header, each indented as the listing's own.
std::string indented(const std::string& text, const std::string& indent) {
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    // Without a closing line feed, find gives npos and the minimum makes the end of the text the
    // end of the line. The next start then lies past the end and stops the loop.
    const std::size_t end = std::min(text.find('\n', at), text.size());
    out += indent + text.substr(at, end - at) + "\n";
    at = end + 1;
  }
  return out;
}

}  // namespace

// Faults that were set but did not fire are left out, so the same outcome with a different set of
// fired faults is another kind. faults and fired are matched by position, and a fault with no
// entry in fired counts as not fired.
std::string violation_kind(const TrialResult& violation) {
  std::string kind(outcome_name(violation.outcome));
  for (std::size_t i = 0; i < violation.settings.faults.size(); ++i) {
    if (i < violation.fired.size() && violation.fired[i].fired > 0) kind += ", " + violation.settings.faults[i].fault.text;
  }
  return kind;
}

// The pointers returned point into `results`, which must stay alive and unchanged while they are
// used.
std::vector<const TrialResult*> violations_to_explain(const std::vector<TrialResult>& results, Guarantee expect,
                                                      unsigned at_most) {
  std::vector<const TrialResult*> chosen;
  std::set<std::string> kinds;
  std::vector<const TrialResult*> ordered;
  for (const TrialResult& result : results) ordered.push_back(&result);
  // Sorting by number makes the choice of each kind's first violation independent of the order in
  // which the results were stored.
  std::sort(ordered.begin(), ordered.end(),
            [](const TrialResult* a, const TrialResult* b) { return a->settings.number < b->settings.number; });
  for (const TrialResult* result : ordered) {
    if (chosen.size() >= at_most) break;
    if (!is_violation(result->outcome, expect)) continue;
    // insert reports true just for a kind not seen before, so later violations of that kind are
    // passed over.
    if (kinds.insert(violation_kind(*result)).second) chosen.push_back(result);
  }
  return chosen;
}

// If the violation duplicated one message and the rerun duplicated three, the fates match. If the
// violation had both a duplicate and a loss, the rerun needs at least one of each.
bool same_fate(const TrialResult& violation, const TrialResult& again) {
  if (again.outcome != violation.outcome || again.messages.size() != violation.messages.size()) return false;
  // Which of several messages a race takes, and how many, is chance, and tracing slows every
  // process: a message duplicated where the violation duplicated one, one lost where it lost one.
  bool any = false;
  for (const MessageFate fate : {MessageFate::duplicated, MessageFate::lost}) {
    if (violation.messages_with(fate) == 0) continue;
    any = true;
    if (again.messages_with(fate) == 0) return false;
  }
  // A violation with neither a duplicated nor a lost message has no fate to compare, so no rerun
  // matches it.
  return any;
}

Explanation explain_violation(const TrialResult& violation, const RunTrial& run, unsigned attempts,
                              std::chrono::milliseconds budget, const std::function<void(unsigned)>& attempt) {
  Explanation explanation;
  explanation.trial = violation.settings.number;
  explanation.kind = violation_kind(violation);
  TrialSettings settings = violation.settings;
  settings.timeline = true;
  const Clock::time_point start = Clock::now();
  const Clock::time_point until = start + budget;
  // The first run is made even when the budget is zero, provided attempts is not. The budget is
  // checked between runs, so one that has started may end after it.
  while (explanation.attempts < attempts && (explanation.attempts == 0 || Clock::now() < until)) {
    ++explanation.attempts;
    if (attempt) attempt(explanation.attempts);
    TrialResult again = run(settings);
    if (!same_fate(violation, again)) continue;
    explanation.reproduced = true;
    // Timeline and problem are taken from the matching run alone; those of earlier runs are
    // discarded with their results.
    explanation.timeline = std::move(again.timeline);
    explanation.problem = std::move(again.timeline_problem);
    break;
  }
  explanation.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return explanation;
}

std::vector<Explanation> explain_violations(const std::vector<TrialResult>& results, Guarantee expect, unsigned at_most,
                                            const std::function<void(const std::string&)>& status,
                                            const std::function<void(const Explanation&)>& explained) {
  std::vector<Explanation> explanations;
  // One watch serves the reruns of all the violations. The lambda below holds it by reference and
  // is used just within this function.
  DeadlineWatch watch;
  const RunTrial run = [&watch](const TrialSettings& settings) { return run_trial(settings, watch); };
  for (const TrialResult* violation : violations_to_explain(results, expect, at_most)) {
    const std::string which = "explaining trial " + std::to_string(violation->settings.number) + " (" +
                              violation_kind(*violation) + "): run ";
    explanations.push_back(explain_violation(*violation, run, EXPLAIN_ATTEMPTS, EXPLAIN_BUDGET, [&](unsigned attempt) {
      if (status) status(which + std::to_string(attempt) + " of at most " + std::to_string(EXPLAIN_ATTEMPTS));
    }));
    // The reference is to an element of a growing vector: the next push_back may move it, so
    // `explained` must copy what it wants to keep.
    if (explained) explained(explanations.back());
  }
  return explanations;
}

std::string explanation_text(const Explanation& explanation) {
  const std::string tries = std::to_string(explanation.attempts) + (explanation.attempts == 1 ? " run" : " runs");
  if (!explanation.reproduced) {
    return "  timeline: not reproduced in " + tries + " (" + one_decimal(explanation.seconds) +
           " s) of the same delays and faults, traced\n";
  }
  std::string text = "  timeline: reproduced at run " + std::to_string(explanation.attempts) +
                     " of the same delays and faults, traced; ms since the trial began, paths in the agent's "
                     "folder, else below the home\n";
  // The violation can be reproduced and still have no timeline; the problem then takes its place.
  if (!explanation.timeline) return text + "    (no timeline: " + explanation.problem + ")\n";
  return text + indented(render_timeline(*explanation.timeline), "    ");
}

nlohmann::ordered_json explanation_to_json(const Explanation& explanation) {
  nlohmann::ordered_json json;
  json["trial"] = explanation.trial;
  json["kind"] = explanation.kind;
  json["attempts"] = explanation.attempts;
  json["reproduced"] = explanation.reproduced;
  // Kept to the millisecond: 1.23456 becomes 1235 thousandths and is written as 1.235. An
  // explanation read back can therefore differ from the original in its seconds.
  json["seconds"] = std::round(explanation.seconds * 1000.0) / 1000.0;
  json["timeline"] = explanation.timeline ? timeline_to_json(*explanation.timeline) : nlohmann::ordered_json(nullptr);
  json["problem"] = explanation.problem.empty() ? nlohmann::ordered_json(nullptr)
                                                : nlohmann::ordered_json(explanation.problem);
  return json;
}

std::string explanation_line(const Explanation& explanation, const nlohmann::ordered_json& exploration) {
  nlohmann::ordered_json line;
  line["explanation"] = explanation_to_json(explanation);
  if (!exploration.is_null()) line["exploration"] = exploration;
  // An indent of -1 keeps the object on one line. Bytes that are not valid UTF-8 are replaced,
  // where the default handler would throw and lose the line.
  return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

Explanation explanation_from_json(const nlohmann::json& json) {
  const RecordFields fields(json, "explanation.");
  Explanation explanation;
  explanation.trial = fields.whole("trial", 1);
  explanation.kind = fields.text("kind");
  explanation.attempts = static_cast<unsigned>(fields.whole("attempts", 1, 1'000'000));
  explanation.reproduced = fields.flag("reproduced");
  explanation.seconds = fields.time("seconds");
  if (fields.has("timeline")) {
    // json and ordered_json are different types, so the value passes through its text form to
    // become what timeline_from_json is given.
    explanation.timeline = timeline_from_json(nlohmann::ordered_json::parse(fields.value("timeline").dump()));
  }
  explanation.problem = fields.optional_text("problem").value_or("");
  return explanation;
}

// For trial 7, "out.svg" becomes "out-trial7.svg". In "runs.d/out" the last dot comes before the
// last slash and belongs to a folder, so the suffix goes at the end: "runs.d/out-trial7".
std::string timeline_picture_name(const std::string& given, std::uint64_t trial) {
  const std::size_t dot = given.rfind('.');
  const std::size_t slash = given.find_last_of("/\\");
  const std::string suffix = "-trial" + std::to_string(trial);
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return given + suffix;
  return given.substr(0, dot) + suffix + given.substr(dot);
}

}  // namespace skorrel::explore
