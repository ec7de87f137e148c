#pragma once
// --explain: a violation run again from its reproduction (the same hook delay, the same drawn
// fault delays, the same plan) with every product process traced, until a run shows the same
// fate for the messages that violated, and the timeline of that run.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "explore/outcome.h"
#include "explore/timeline.h"
#include "explore/trial.h"

namespace skorrel::explore {

// Violations explained when --explain names no number, and each one's budget.
inline constexpr unsigned EXPLAIN_DEFAULT = 3;
inline constexpr unsigned EXPLAIN_ATTEMPTS = 20;
inline constexpr std::chrono::seconds EXPLAIN_BUDGET{30};

// What explaining one violation came to.
struct Explanation {
  std::uint64_t trial = 0;  // the violating trial's number
  std::string kind;         // its outcome and the faults that fired in it
  unsigned attempts = 0;    // traced runs made
  bool reproduced = false;
  double seconds = 0;
  // The run that reproduced the violation: its timeline, or why it has none; a run that
  // did not reproduce it leaves both empty.
  std::optional<Timeline> timeline;
  std::string problem;

  friend bool operator==(const Explanation&, const Explanation&) = default;
};

// A violation's kind: its outcome and the faults (as written) that fired in it.
std::string violation_kind(const TrialResult& violation);

// The violations to explain, in trial order: the first of each kind, at most `at_most`.
std::vector<const TrialResult*> violations_to_explain(const std::vector<TrialResult>& results, Guarantee expect,
                                                      unsigned at_most);

// Whether `again` shows the fate that `violation`'s duplicated and lost messages met: the
// same outcome, a message duplicated where it duplicated one and one lost where it lost one
// (which of several messages a race takes, and how many, is chance).
bool same_fate(const TrialResult& violation, const TrialResult& again);

// Runs `violation`'s trial again traced, at most `attempts` times and for at most `budget`,
// until a run shows its fate. `attempt` is told of each run before it starts; `go_on` false
// stops the attempts.
using RunTrial = std::function<TrialResult(const TrialSettings&)>;
Explanation explain_violation(const TrialResult& violation, const RunTrial& run, unsigned attempts,
                              std::chrono::milliseconds budget, const std::function<void(unsigned)>& attempt = nullptr);

// Explains the violations that violations_to_explain chooses of `results`, each with
// run_trial, telling `status` of each run before it starts and `explained` of each one done.
std::vector<Explanation> explain_violations(const std::vector<TrialResult>& results, Guarantee expect, unsigned at_most,
                                            const std::function<void(const std::string&)>& status,
                                            const std::function<void(const Explanation&)>& explained);

// The lines printed below the violation in the listing, indented as its other lines.
std::string explanation_text(const Explanation& explanation);

// The record's line of an explanation, ending in a line feed: {"explanation": {...}} with the
// exploration's description when `exploration` is not null.
std::string explanation_line(const Explanation& explanation, const nlohmann::ordered_json& exploration = nullptr);
nlohmann::ordered_json explanation_to_json(const Explanation& explanation);
// Throws ExploreError naming what is missing or wrong.
Explanation explanation_from_json(const nlohmann::json& json);

// The file of one explained trial's picture: `given` with "-trial<N>" before its extension.
std::string timeline_picture_name(const std::string& given, std::uint64_t trial);

}  // namespace skorrel::explore
