#pragma once
// What a hunt learns from a few clean trials with every product invocation traced: which of
// each role's system calls touch the product's state, when in the message's life each comes,
// and where a fault can be put on it so that it strikes the same step in every trial.
//
// A call touches the product's state when it names a path below the product's state folder
// (its KESH_HOME), or works on a descriptor open on such a file, or is a write to descriptor 1
// of a listener or a hook check whose data holds a token (a delivery). An interpreter's
// search of the home for its own files, its libraries, its clock and memory calls do not.
//
// Each such call is a step of its process: the Kth call of its name on the state in its phase
// of the message (before the send started; in flight, from the send's start to the first
// delivery seen; after it), placed at its entry, where a fault strikes. Its occurrence is what
// strace's when= counts: the calls of that name the process made from its start, on the state
// or not. A step is stable when every profiled trial that made it (two at least, of several)
// made it at the same occurrence; a
// listener that polls makes a varying count of calls before the message comes, and its steps
// in flight are not. Such a step is offered by its file instead, when it touched the same
// file (relative to the agent's folder) in every trial and strace's -P can match it there
// (see fault.h), counted among the calls on that file when that count is stable; else at the
// occurrence most trials made it at, marked unstable, for a hunt to try or pass over. Steps
// that one fault strikes alike (two processes at one occurrence, every call on one file) are
// one candidate, their evidence joined.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "explore/fault_point.h"
#include "explore/strace_log.h"
#include "race/launcher.h"
#include "race/scenario.h"

namespace skorrel::explore {

// Where in a message's life a call comes.
enum class MessagePhase { before_send, in_flight, after_delivery };
std::string_view phase_name(MessagePhase phase);  // "before send", "in flight", "after delivery"

// One traced invocation of a profiled trial.
struct ProfiledInvocation {
  ProductInvocation invocation = ProductInvocation::listener;
  unsigned number = 1;  // from 1, of its kind
  std::vector<StraceCall> calls;  // in the order its trace gave them
};

// One clean trial, traced: its home and agent folder, its tokens, its traces and the
// harness's steps, in ms since the trial began (`start_us` on the wall clock, the traces'
// clock). A step not seen is nothing: with no delivery seen, the message is in flight from
// the send's start to the end.
struct ProfiledTrial {
  std::filesystem::path home;
  std::filesystem::path agent_dir;
  std::vector<std::string> tokens;
  std::int64_t start_us = 0;
  std::vector<ProfiledInvocation> invocations;
  std::optional<double> listener_started_ms;
  std::optional<double> listener_ready_ms;
  std::optional<double> send_started_ms;
  std::optional<double> send_done_ms;
  std::optional<double> first_delivery_ms;
  std::optional<double> verdict_ms;
};

// The most paths a candidate keeps as evidence, and the most steps of one kind of call in a
// phase of one process that are told apart (a polling loop makes thousands).
inline constexpr std::size_t PROFILE_MAX_PATHS = 8;
inline constexpr std::size_t PROFILE_MAX_STEPS = 64;

// Why a fault point is worth trying.
struct CandidateEvidence {
  MessagePhase phase = MessagePhase::in_flight;
  std::size_t trials = 0;            // profiled trials that made it
  std::vector<unsigned> occurrences;  // the occurrences seen, distinct, in increasing order
  bool stable = false;               // the same occurrence in every profiled trial
  // The files it touched, relative to the agent's folder (else to the product's state
  // folder), distinct, at most PROFILE_MAX_PATHS.
  std::vector<std::string> paths;
  double first_ms = 0;  // the earliest it came, in ms after the send started
  // The profiled trials that made it, by their places in the list profiled, in increasing
  // order: in which races it is reached.
  std::vector<std::size_t> trial_indexes;
  // Of those, the trials in which its process had printed a token before it: there it is that
  // role's bookkeeping after its own delivery (a claim's removal after the print), in the
  // others the same count strikes another step (a listener that the hook check beat to the
  // message unlinks only at its stop).
  std::vector<std::size_t> own_delivery_trial_indexes;

  friend bool operator==(const CandidateEvidence&, const CandidateEvidence&) = default;
};

// A place to put a fault, its action `trace`: the hunt chooses the actions (FaultPoint::with).
struct HuntCandidate {
  FaultPoint point;
  CandidateEvidence evidence;
};

// The calls on the state a role made in a phase, over every profiled trial.
struct StateCalls {
  FaultRole role = FaultRole::listener;
  std::string call;
  MessagePhase phase = MessagePhase::before_send;
  std::uint64_t count = 0;

  friend bool operator==(const StateCalls&, const StateCalls&) = default;
};

struct HuntProfile {
  std::size_t trials = 0;
  // In flight first, then after delivery; in each, in the order they came.
  std::vector<HuntCandidate> candidates;
  // By role, call and phase.
  std::vector<StateCalls> state_calls;
  // The longest from "listener started" to "listener ready" in a profiled trial.
  std::optional<double> longest_settle_ms;
};

// The profile of `trials`.
HuntProfile profile_trials(const std::vector<ProfiledTrial>& trials);

// A settle until ready that fits the product: twice the longest seen while traced, rounded
// up to 100 ms, and never less than DEFAULT_SETTLE.
Settle fitting_settle(const HuntProfile& profile);

}  // namespace skorrel::explore
