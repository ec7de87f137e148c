#pragma once
// What a hunt tries: arms, each one or two faults put on places its profile found (a delay
// drawn from a range on entry or on return, a kill, an injected error) or none at all, and
// the draws that make each trial of an arm: every draw depends only on the seed, the arm and
// the trial's index in it, so that the same outcomes give the same search.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "explore/delay_plan.h"
#include "explore/fault.h"
#include "explore/hunt_profile.h"
#include "explore/trial.h"

namespace skorrel::explore {

// The race's own dimensions of one trial.
struct RaceDraw {
  unsigned hook_delay_ms = 0;
  unsigned pulse_interval_ms = 0;

  friend auto operator<=>(const RaceDraw&, const RaceDraw&) = default;
};

struct HuntArm {
  // plain: no fault, the product as it is (the outcomes the others are held to); combined:
  // two delays at once.
  enum class Kind { plain, delay, kill, error, combined };
  Kind kind = Kind::plain;
  // As --fault takes them; a delay is a range, drawn for each trial.
  std::vector<Fault> faults;
  // Where its places came in the profile: the earliest phase of its faults'.
  MessagePhase phase = MessagePhase::in_flight;
  // The folders of the agent's (or of the product's state) that its places touched, the first
  // part of each path the profile saw: which other places race with it on the same files.
  std::vector<std::string> folders;
  // The files themselves, as the profile saw them (a message's file has a name of its own in
  // each trial): two places on one file in one trial race on it.
  std::vector<std::string> files;
  // The races of the profiled trials that reached its places: where its trials go first.
  std::vector<RaceDraw> reached;

  // Its faults' texts joined by " + ", or "no fault".
  std::string label() const;
};

std::string_view arm_kind_name(HuntArm::Kind kind);  // "plain", "delay", "kill", "error", "two delays"

// What the space spans.
struct HuntSpaceLimits {
  // Delays are drawn from 1 to this many ms: across the other roles' timing, below the
  // trial's waits.
  unsigned max_delay_ms = 100;
  // Which actions are tried: delays, kills, and errors with this error (none: no error arms).
  bool delays = true;
  bool kills = true;
  std::optional<std::string> error_name;
  // Delays and kills after the delivery at the first this many steps of each call of a role.
  std::size_t kills_after_delivery = 2;
  // The race of each profiled trial, in the profile's order.
  std::vector<RaceDraw> profile_races;
};

// The arms of a profile: the plain arm first; then for every candidate of the roles that take
// part in a delivery (not the stop, which comes once the deliveries are counted):
//   - in flight, a delay on entry and one on return (on every such call of the role when the
//     candidate's occurrence is unstable: a delay need not strike one call to matter), a kill,
//     and an error when asked;
//   - after the delivery, delays and kills at the first steps of each call of a role (a
//     polling listener makes one after the other until its stop).
// A kill goes where the profile places the step: at its occurrence, which for an unstable one
// is where most profiled trials made it (a listener's claim removal comes at another count in
// a trial that the hook check delivered), counting, when the step came after its process's
// own print in some trials, those trials alone; its first trials go to their races. Arms that
// would inject the same fault are one. The kills keep the places they were made at among the
// arms but are spread over them by kind of step: every call of a role is killed at its first
// crash point before any is killed at its next.
std::vector<HuntArm> hunt_arms(const HuntProfile& profile, const HuntSpaceLimits& limits);

// The arm of two delay arms at once, or nothing when strace could not inject both into one
// invocation (the same call of one role, or different paths; see check_fault_overlaps).
// Its folders are both arms', its reached races those both were reached in.
std::optional<HuntArm> combined_arm(const HuntArm& a, const HuntArm& b);

// A number drawn for trial `index` (from 0) of the arm labelled `arm`, for the purpose
// `salt`: FNV-1a over the three, mixed, so that it is the same on every platform and build.
std::uint64_t hunt_draw(std::uint64_t seed, std::string_view arm, std::uint64_t index, std::uint64_t salt);

// A value from `from` to `to` (both in), drawn as hunt_draw does.
unsigned drawn_between(unsigned from, unsigned to, std::uint64_t seed, std::string_view arm, std::uint64_t index,
                       std::uint64_t salt);

// The race's dimensions a hunt draws from: the hook delay, and the listener's pulse, whose
// longest lets a hook check come first.
struct RacePlans {
  DelayPlan hook_delay;
  DelayPlan pulse_interval;
};

// The race of trial `index` of `arm`: from each plan a grid's point or a range's value, drawn.
RaceDraw hunt_race(const RacePlans& plans, std::uint64_t seed, std::string_view arm, std::uint64_t index);

// The faults of trial `index` of `arm`, each delay drawn.
std::vector<DrawnFault> hunt_faults(const HuntArm& arm, std::uint64_t seed, std::uint64_t index);

}  // namespace skorrel::explore

namespace skorrel::explore {

// Which of `count` shares of a hunt tries `arm` (from 1): drawn from the seed and the arm's
// label alone, so that hunts of one seed split the same places alike whatever order their
// profiles found them in. The plain arm is every share's.
unsigned hunt_share_of(const HuntArm& arm, std::uint64_t seed, unsigned count);

// Whether two arms touched a folder, or a file, in common.
bool share_a_folder(const HuntArm& a, const HuntArm& b);
bool share_a_file(const HuntArm& a, const HuntArm& b);

// Whether two arms of one fault each are faults of two roles on calls of one name (a variant
// of it counts: rename and renameat2) on a folder in common: the two roles' steps of one kind
// on the same files (two claimants' renames of one message), the classic race pair.
bool race_on_one_call(const HuntArm& a, const HuntArm& b);

}  // namespace skorrel::explore
