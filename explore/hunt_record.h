#pragma once
// A hunt's record (--record): its trials, each with its phase and its fault point, its
// findings, and the closing line, every line carrying the hunt's description; `report`
// prints the hunt's end from it.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "explore/hunt_options.h"
#include "explore/hunt_report.h"
#include "explore/hunt_space.h"
#include "explore/trial.h"

namespace skorrel::explore {

inline constexpr std::string_view HUNT_RECORD_KIND = "hunt";

// {"kind":"hunt", the options, "program", "morv_fault"}: what a line's "exploration" holds.
nlohmann::ordered_json hunt_description(const HuntOptions& options, const std::string& program,
                                        const std::optional<std::string>& morv_fault);

// A trial's line, as an exploration's, with {"hunt":{"phase","point","kind"}}: its phase
// (profile, search, shrink, explain) and, in the search, its arm.
nlohmann::ordered_json hunt_trial_line(const TrialResult& result, std::string_view phase, const HuntArm* arm);

// {"hunt_finding":{...}}: a violation, its reproduction and how often it reproduced.
nlohmann::ordered_json hunt_finding_line(const HuntFinding& finding);

}  // namespace skorrel::explore
