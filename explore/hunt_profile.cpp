#include "explore/hunt_profile.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "explore/strace_args.h"

namespace skorrel::explore {
namespace {

// One step of one process, as one trial made it.
struct StepSeen {
  unsigned occurrence = 0;
  double since_send_ms = 0;
  std::vector<std::string> shown_paths;  // relative, for the evidence
  // The files below the agent's folder that strace's -P would match the call by (relative to
  // the folder), each with the call's number among the calls of its name on that file.
  std::vector<std::pair<std::string, unsigned>> matched;
  std::size_t trial = 0;  // the trial's place among the profiled ones
  bool after_own_delivery = false;  // its process had printed a token before it
};

// Which step: the role, the invocation's number, the process's place among the invocation's
// processes, the call, the phase and the step's number among that call's in the phase.
using StepKey = std::tuple<FaultRole, unsigned, std::size_t, std::string, MessagePhase, std::size_t>;

// What one process of a trace has shown so far.
struct ProcessSeen {
  std::size_t ordinal = 0;
  std::unordered_map<std::string, unsigned> calls;  // by name, from the process's start
  std::map<std::pair<std::string, std::string>, unsigned> calls_on;  // by name and -P path
  std::unordered_map<int, std::string> fds;
  std::map<std::pair<std::string, MessagePhase>, std::size_t> steps;
  bool delivered = false;  // it has printed a token
};

std::optional<int> number_at_start(std::string_view text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end == text.data()) return std::nullopt;
  return value;
}

bool below(std::string_view path, std::string_view root) {
  return !root.empty() && path.size() > root.size() && path.starts_with(root) && path[root.size()] == '/';
}

template <class T>
void add_distinct(std::vector<T>& values, const T& value, std::size_t bound) {
  if (values.size() < bound && std::find(values.begin(), values.end(), value) == values.end()) values.push_back(value);
}

class TrialReader {
 public:
  TrialReader(const ProfiledTrial& trial, std::size_t index, std::map<StepKey, std::vector<StepSeen>>& steps,
              std::map<std::tuple<FaultRole, std::string, MessagePhase>, std::uint64_t>& state_calls)
      : trial_(trial),
        state_(product_state_dir(trial.home).string()),
        agent_(trial.agent_dir.string()),
        shown_(product_state_dir(trial.home), trial.agent_dir.empty() ? product_state_dir(trial.home) : trial.agent_dir,
               trial.tokens),
        index_(index),
        steps_(steps),
        state_calls_(state_calls) {}

  void read() {
    for (const ProfiledInvocation& invocation : trial_.invocations) {
      std::unordered_map<std::uint64_t, ProcessSeen> processes;
      for (const StraceCall& call : invocation.calls) {
        if (call.kind != StraceCall::Kind::call) continue;
        const auto [found, added] = processes.try_emplace(call.pid);
        if (added) found->second.ordinal = processes.size();
        take(invocation, found->second, call);
      }
    }
  }

 private:
  MessagePhase phase_at(double ms) const {
    if (!trial_.send_started_ms || ms < *trial_.send_started_ms) return MessagePhase::before_send;
    if (trial_.first_delivery_ms && ms >= *trial_.first_delivery_ms) return MessagePhase::after_delivery;
    return MessagePhase::in_flight;
  }

  void take(const ProfiledInvocation& invocation, ProcessSeen& process, const StraceCall& call) {
    const unsigned occurrence = ++process.calls[call.name];
    const StraceArgs args = parse_strace_args(call.args);
    const bool path_call = is_path_call(call.name);
    std::vector<std::string> paths;
    // strace's -P matches a path argument as written, so only an absolute one can be matched
    // below a trial's agent folder; rename only by its first (see fault.h).
    std::vector<std::string> literal;
    if (path_call) {
      for (const StringArg& arg : args.strings) {
        paths.push_back(absolute_path(arg.text, arg.dir));
        if (arg.text.starts_with('/') && (call.name != "rename" || paths.size() == 1)) {
          literal.push_back(arg.text);
        }
      }
    }
    std::string fd_path;
    if (!path_call && args.first_fd) {
      fd_path = args.first_fd_path;
      if (fd_path.empty()) {
        const auto known = process.fds.find(*args.first_fd);
        if (known != process.fds.end()) fd_path = known->second;
      }
      if (fd_path.starts_with('/')) literal.push_back(fd_path);
    }
    std::vector<std::pair<std::string, unsigned>> matched;
    for (const std::string& path : literal) {
      const unsigned on_file = ++process.calls_on[{call.name, path}];
      if (below(path, agent_)) matched.emplace_back(path.substr(agent_.size() + 1), on_file);
    }
    follow_descriptors(process, call, args, paths);

    const bool delivery =
        args.first_fd == 1 && is_write_call(call.name) && call.returned() && !call.failed() &&
        (invocation.invocation == ProductInvocation::listener ||
         invocation.invocation == ProductInvocation::hook_check) &&
        count_tokens(call.args, trial_.tokens) > 0;
    const bool after_own_delivery = process.delivered;
    process.delivered = process.delivered || delivery;
    std::vector<std::string> shown;
    for (const std::string& path : paths) {
      if (below(path, state_)) add_distinct(shown, shown_.file(path), PROFILE_MAX_PATHS);
    }
    if (below(fd_path, state_)) add_distinct(shown, shown_.file(fd_path), PROFILE_MAX_PATHS);
    if (shown.empty() && !delivery) return;

    const double ms = static_cast<double>(call.start_us - trial_.start_us) / 1000.0;
    const MessagePhase phase = phase_at(ms);
    const FaultRole role = role_of(invocation.invocation);
    ++state_calls_[{role, call.name, phase}];
    const std::size_t step = ++process.steps[{call.name, phase}];
    if (step > PROFILE_MAX_STEPS) return;
    steps_[{role, invocation.number, process.ordinal, call.name, phase, step}].push_back(
        {occurrence, ms - trial_.send_started_ms.value_or(0), std::move(shown), std::move(matched), index_,
         after_own_delivery});
  }

  // Descriptors from the opens that returned them to their closes, for a trace without -yy.
  static void follow_descriptors(ProcessSeen& process, const StraceCall& call, const StraceArgs& args,
                                 const std::vector<std::string>& paths) {
    const bool succeeded = call.returned() && !call.failed();
    if (is_open_call(call.name) && succeeded) {
      if (const std::optional<int> fd = number_at_start(call.result)) {
        std::string path = paths.empty() ? std::string() : paths.front();
        if (const auto decoration = strace_decoration_at(call.result, call.result.find('<'))) {
          path = decoration->second;
        }
        process.fds[*fd] = std::move(path);
      }
      return;
    }
    if (!args.first_fd) return;
    if (call.name == "close") {
      process.fds.erase(*args.first_fd);
    } else if ((call.name == "dup" || call.name == "dup2" || call.name == "dup3") && succeeded) {
      const auto copied = process.fds.find(*args.first_fd);
      const std::optional<int> to = number_at_start(call.result);
      if (copied != process.fds.end() && to) process.fds[*to] = copied->second;
    }
  }

  const ProfiledTrial& trial_;
  std::string state_;
  std::string agent_;
  ArgsShown shown_;
  std::size_t index_;
  std::map<StepKey, std::vector<StepSeen>>& steps_;
  std::map<std::tuple<FaultRole, std::string, MessagePhase>, std::uint64_t>& state_calls_;
};

// Where a fault strikes the step in every trial: its occurrence when stable; else the file it
// touched in every trial, the number on that file when that is stable; else the occurrence
// most trials made it at, the lowest of equals, counting only the trials in which it came after
// its process's own delivery when there are such: that is where a kill after a print strikes the
// print's bookkeeping.
FaultPoint point_of_step(FaultRole role, const std::string& call, const std::vector<StepSeen>& seen,
                         std::size_t trials, bool stable) {
  FaultPoint point{role, call, FaultAction{}, std::nullopt, std::nullopt};
  if (stable) {
    point.occurrence = seen.front().occurrence;
    return point;
  }
  if (seen.size() == trials) {
    for (const auto& [path, number] : seen.front().matched) {
      bool everywhere = true;
      bool same_number = true;
      for (const StepSeen& other : seen) {
        const auto match = std::find_if(other.matched.begin(), other.matched.end(),
                                        [&](const auto& candidate) { return candidate.first == path; });
        everywhere = everywhere && match != other.matched.end();
        same_number = same_number && everywhere && match->second == number;
      }
      if (!everywhere) continue;
      point.path = path;
      if (same_number) point.occurrence = number;
      return point;
    }
  }
  const bool any_own = std::any_of(seen.begin(), seen.end(), [](const StepSeen& step) { return step.after_own_delivery; });
  std::map<unsigned, std::size_t> counts;
  for (const StepSeen& step : seen) {
    if (step.after_own_delivery || !any_own) ++counts[step.occurrence];
  }
  const auto most = std::max_element(counts.begin(), counts.end(),
                                     [](const auto& a, const auto& b) { return a.second < b.second; });
  point.occurrence = most->first;
  return point;
}

}  // namespace

std::string_view phase_name(MessagePhase phase) {
  switch (phase) {
    case MessagePhase::before_send: return "before send";
    case MessagePhase::in_flight: return "in flight";
    case MessagePhase::after_delivery: return "after delivery";
  }
  return "?";
}

HuntProfile profile_trials(const std::vector<ProfiledTrial>& trials) {
  HuntProfile profile;
  profile.trials = trials.size();
  std::map<StepKey, std::vector<StepSeen>> steps;
  std::map<std::tuple<FaultRole, std::string, MessagePhase>, std::uint64_t> state_calls;
  for (std::size_t index = 0; index < trials.size(); ++index) {
    const ProfiledTrial& trial = trials[index];
    TrialReader(trial, index, steps, state_calls).read();
    if (trial.listener_started_ms && trial.listener_ready_ms) {
      const double settle = *trial.listener_ready_ms - *trial.listener_started_ms;
      if (!profile.longest_settle_ms || settle > *profile.longest_settle_ms) profile.longest_settle_ms = settle;
    }
  }
  for (const auto& [key, count] : state_calls) {
    profile.state_calls.push_back({std::get<0>(key), std::get<1>(key), std::get<2>(key), count});
  }

  std::map<FaultPoint, CandidateEvidence> found;
  for (const auto& [key, seen] : steps) {
    const auto& [role, number, ordinal, call, phase, step] = key;
    if (phase == MessagePhase::before_send) continue;
    CandidateEvidence evidence;
    evidence.phase = phase;
    evidence.trials = seen.size();
    evidence.first_ms = seen.front().since_send_ms;
    for (const StepSeen& one : seen) {
      add_distinct(evidence.occurrences, one.occurrence, trials.size());
      add_distinct(evidence.trial_indexes, one.trial, trials.size());
      if (one.after_own_delivery) add_distinct(evidence.own_delivery_trial_indexes, one.trial, trials.size());
      for (const std::string& path : one.shown_paths) add_distinct(evidence.paths, path, PROFILE_MAX_PATHS);
      evidence.first_ms = std::min(evidence.first_ms, one.since_send_ms);
    }
    std::sort(evidence.occurrences.begin(), evidence.occurrences.end());
    std::sort(evidence.trial_indexes.begin(), evidence.trial_indexes.end());
    std::sort(evidence.own_delivery_trial_indexes.begin(), evidence.own_delivery_trial_indexes.end());
    // Among the trials that made it: a step of the hook check's delivery is not made in a trial
    // that the listener delivered. Made in one trial of several, it is not known to be stable.
    evidence.stable = evidence.occurrences.size() == 1 && (evidence.trials >= 2 || trials.size() == 1);
    const FaultPoint point = point_of_step(role, call, seen, trials.size(), evidence.stable);
    const auto [at, added] = found.try_emplace(point, evidence);
    if (added) continue;
    // Two steps struck by one fault (two processes alike, or every call on one file).
    CandidateEvidence& merged = at->second;
    merged.phase = std::min(merged.phase, evidence.phase);
    merged.trials = std::max(merged.trials, evidence.trials);
    for (const unsigned occurrence : evidence.occurrences) add_distinct(merged.occurrences, occurrence, trials.size());
    for (const std::size_t index : evidence.trial_indexes) add_distinct(merged.trial_indexes, index, trials.size());
    std::sort(merged.trial_indexes.begin(), merged.trial_indexes.end());
    for (const std::size_t index : evidence.own_delivery_trial_indexes) {
      add_distinct(merged.own_delivery_trial_indexes, index, trials.size());
    }
    std::sort(merged.own_delivery_trial_indexes.begin(), merged.own_delivery_trial_indexes.end());
    std::sort(merged.occurrences.begin(), merged.occurrences.end());
    merged.stable = merged.stable && evidence.stable;
    for (const std::string& path : evidence.paths) add_distinct(merged.paths, path, PROFILE_MAX_PATHS);
    merged.first_ms = std::min(merged.first_ms, evidence.first_ms);
  }
  for (auto& [point, evidence] : found) profile.candidates.push_back({point, std::move(evidence)});
  std::stable_sort(profile.candidates.begin(), profile.candidates.end(),
                   [](const HuntCandidate& a, const HuntCandidate& b) {
                     return std::tie(a.evidence.phase, a.evidence.first_ms) <
                            std::tie(b.evidence.phase, b.evidence.first_ms);
                   });
  return profile;
}

Settle fitting_settle(const HuntProfile& profile) {
  // A settle is bounded as a trial's deadline is; a time read from nonsense is not a settle.
  constexpr double LONGEST_MS = 60'000;
  if (!profile.longest_settle_ms || !(*profile.longest_settle_ms >= 0)) return Settle::ready();
  const double doubled = std::min(LONGEST_MS, std::ceil(2 * *profile.longest_settle_ms / 100.0) * 100.0);
  const auto ms = std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(doubled));
  return Settle::ready(std::max(ms, DEFAULT_SETTLE));
}

}  // namespace skorrel::explore
