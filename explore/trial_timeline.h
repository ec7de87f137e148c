#pragma once
// The timeline of a trial traced for it (TrialSettings::timeline): every invocation's trace
// and the harness's own steps, on one axis.

#include <filesystem>
#include <functional>
#include <optional>

#include "explore/hunt_profile.h"
#include "explore/timeline.h"
#include "explore/trial.h"
#include "race/launcher.h"
#include "race/scenario.h"

namespace skorrel::explore {

// Where the trace of invocation `number` of `invocation` is, in the trial's folder of traces.
using TraceFile = std::function<std::filesystem::path(ProductInvocation invocation, unsigned number)>;

// The timeline of a trial traced for it: the calls of every invocation on the messages that
// were duplicated or lost (every message, when none was), and the harness's steps.
// `traces` is the trial's folder of traces, if it made one. Throws ExploreError when a trace
// cannot be read.
Timeline trial_timeline(const TrialResult& result, const RaceObservation& seen,
                        const std::optional<std::filesystem::path>& traces, const TraceFile& trace_file);

// The profile's view of a trial traced for it: every invocation's calls, read whole, and the
// steps a profile places the calls by. Throws ExploreError when a trace cannot be read.
ProfiledTrial profiled_trial(const TrialResult& result, const RaceObservation& seen,
                             const std::optional<std::filesystem::path>& traces, const TraceFile& trace_file);

}  // namespace skorrel::explore
