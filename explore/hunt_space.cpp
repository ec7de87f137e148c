#include "explore/hunt_space.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>
#include <utility>

#include "explore/fault_point.h"

namespace skorrel::explore {
namespace {

constexpr std::uint64_t FNV_OFFSET = 14695981039346656037ull;
constexpr std::uint64_t FNV_PRIME = 1099511628211ull;
// The draws' purposes: the hook delay, the pulse, and fault i's delay at 1 + i.
constexpr std::uint64_t HOOK_DELAY_SALT = 0;
constexpr std::uint64_t PULSE_SALT = 0x50554c5345;

std::uint64_t fnv(std::uint64_t hash, std::string_view bytes) {
  for (const char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= FNV_PRIME;
  }
  return hash;
}

std::uint64_t fnv(std::uint64_t hash, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) {
    hash ^= (value >> (8 * i)) & 0xFF;
    hash *= FNV_PRIME;
  }
  return hash;
}

// splitmix64's finaliser: FNV's low bits alone are poorly mixed.
std::uint64_t mixed(std::uint64_t z) {
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

HuntArm arm_of(HuntArm::Kind kind, const FaultPoint& point, const CandidateEvidence& evidence,
               const std::vector<RaceDraw>& races) {
  HuntArm arm{kind, {parse_fault(point.text())}, evidence.phase, {}, {}, {}};
  // Files in a folder: a folder itself ("inbox", listed by every poll) is no file raced on.
  for (const std::string& path : evidence.paths) {
    if (path.find('/') != std::string::npos) arm.files.push_back(path);
  }
  for (const std::size_t index : evidence.trial_indexes) {
    if (index < races.size() && std::find(arm.reached.begin(), arm.reached.end(), races[index]) == arm.reached.end()) {
      arm.reached.push_back(races[index]);
    }
  }
  for (const std::string& path : evidence.paths) {
    const std::string folder = path.substr(0, path.find('/'));
    if (std::find(arm.folders.begin(), arm.folders.end(), folder) == arm.folders.end()) arm.folders.push_back(folder);
  }
  return arm;
}

// A kill's arm. Its trials go first to the races in which the step came after its process's
// own print, when the profile saw such: a count of calls placed by occurrence strikes a
// listener's claim removal only where that listener printed the message, and in a race that
// the hook check won the same count is its stop's bookkeeping, where a kill changes nothing.
// Placed by which race, not by a path (a claim's file has a name of its own in each trial) nor
// by a count from a tracer's attach (a poll makes a varying count after it too), this holds
// whatever the product's language, file layout or start-up.
HuntArm kill_arm_of(const FaultPoint& point, const CandidateEvidence& evidence, const std::vector<RaceDraw>& races) {
  HuntArm arm = arm_of(HuntArm::Kind::kill, point, evidence, races);
  std::vector<RaceDraw> own;
  for (const std::size_t index : evidence.own_delivery_trial_indexes) {
    if (index < races.size() && std::find(own.begin(), own.end(), races[index]) == own.end()) own.push_back(races[index]);
  }
  if (!own.empty()) arm.reached = std::move(own);
  return arm;
}

// The kills, in the places they hold among the arms, by how many kills of their role's calls
// of the same name come before them, then in the profile's order: each kind of step a process
// makes is killed at its first crash point before any is killed at its next. A polling listener
// makes the same few calls at every pulse, each a crash point of its own where a kill does the
// same; in the profile's order they would take a small budget's first trials before the one
// claim removal after its print is reached.
void spread_kills(std::vector<HuntArm>& arms) {
  std::vector<std::size_t> places;
  std::vector<std::pair<std::size_t, HuntArm>> kills;  // by rank
  std::map<std::pair<FaultRole, std::string>, std::size_t> seen;
  for (std::size_t i = 0; i < arms.size(); ++i) {
    if (arms[i].kind != HuntArm::Kind::kill) continue;
    const Fault& fault = arms[i].faults.front();
    places.push_back(i);
    kills.emplace_back(seen[{fault.role, fault.traced_syscalls.front()}]++, std::move(arms[i]));
  }
  std::stable_sort(kills.begin(), kills.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t k = 0; k < places.size(); ++k) arms[places[k]] = std::move(kills[k].second);
}

}  // namespace

std::string HuntArm::label() const {
  if (faults.empty()) return "no fault";
  std::string text;
  for (const Fault& fault : faults) text += (text.empty() ? "" : " + ") + fault.text;
  return text;
}

std::string_view arm_kind_name(HuntArm::Kind kind) {
  switch (kind) {
    case HuntArm::Kind::plain: return "plain";
    case HuntArm::Kind::delay: return "delay";
    case HuntArm::Kind::kill: return "kill";
    case HuntArm::Kind::error: return "error";
    case HuntArm::Kind::combined: return "two delays";
  }
  return "plain";
}

std::vector<HuntArm> hunt_arms(const HuntProfile& profile, const HuntSpaceLimits& limits) {
  std::vector<HuntArm> arms{HuntArm{}};
  std::set<std::string> made;
  const auto add = [&](HuntArm arm) {
    const bool wanted = arm.kind == HuntArm::Kind::delay ? limits.delays
                        : arm.kind == HuntArm::Kind::kill ? limits.kills
                                                          : true;
    if (wanted && made.insert(arm.label()).second) arms.push_back(std::move(arm));
  };
  const FaultAction delay{FaultAction::Kind::delay, {1, std::max(limits.max_delay_ms, 1u)}, ""};
  const FaultAction delay_exit{FaultAction::Kind::delay_exit, delay.delay, ""};
  const FaultAction kill{FaultAction::Kind::kill, {}, ""};
  // After the delivery, the first steps of each call of a role: a listener that polls on makes
  // one stable step after the other until its stop, and a kill at any of them does the same.
  std::map<std::tuple<FaultRole, std::string, std::optional<std::string>>, std::size_t> after;
  for (const HuntCandidate& candidate : profile.candidates) {
    const MessagePhase phase = candidate.evidence.phase;
    // The stop comes once the deliveries are counted: a fault there changes no outcome, and a
    // killed stop only makes the trial wait for a listener that is never told to end.
    if (phase == MessagePhase::before_send || candidate.point.role == FaultRole::stop) continue;
    FaultPoint anywhere = candidate.point;
    if (!candidate.evidence.stable) anywhere.occurrence.reset();
    if (phase == MessagePhase::after_delivery) {
      // A delay right after a delivery holds what the product does next (a claim after its
      // print): a window for a second delivery.
      const auto key = std::make_tuple(candidate.point.role, candidate.point.call, candidate.point.path);
      if (after[key]++ >= limits.kills_after_delivery) continue;
      add(arm_of(HuntArm::Kind::delay, candidate.point.with(delay), candidate.evidence, limits.profile_races));
      add(arm_of(HuntArm::Kind::delay, candidate.point.with(delay_exit), candidate.evidence, limits.profile_races));
      add(kill_arm_of(candidate.point.with(kill), candidate.evidence, limits.profile_races));
      continue;
    }
    add(arm_of(HuntArm::Kind::delay, anywhere.with(delay), candidate.evidence, limits.profile_races));
    add(arm_of(HuntArm::Kind::delay, anywhere.with(delay_exit), candidate.evidence, limits.profile_races));
    add(kill_arm_of(candidate.point.with(kill), candidate.evidence, limits.profile_races));
    if (limits.error_name) {
      add(arm_of(HuntArm::Kind::error, anywhere.with({FaultAction::Kind::error, {}, *limits.error_name}), candidate.evidence, limits.profile_races));
    }
  }
  spread_kills(arms);
  return arms;
}

std::optional<HuntArm> combined_arm(const HuntArm& a, const HuntArm& b) {
  if (a.faults.size() != 1 || b.faults.size() != 1) return std::nullopt;
  std::vector<Fault> faults{a.faults.front(), b.faults.front()};
  try {
    check_fault_overlaps(faults);
  } catch (const ExploreError&) {
    return std::nullopt;
  }
  HuntArm arm{HuntArm::Kind::combined, std::move(faults), std::min(a.phase, b.phase), a.folders, a.files, {}};
  arm.files.insert(arm.files.end(), b.files.begin(), b.files.end());
  // Where both were reached: a race that reached one of them alone is no place for the pair,
  // and with none, its trials go where the plans draw until both its faults have fired.
  for (const RaceDraw& race : a.reached) {
    if (std::find(b.reached.begin(), b.reached.end(), race) != b.reached.end()) arm.reached.push_back(race);
  }
  for (const std::string& folder : b.folders) {
    if (std::find(arm.folders.begin(), arm.folders.end(), folder) == arm.folders.end()) arm.folders.push_back(folder);
  }
  return arm;
}

std::uint64_t hunt_draw(std::uint64_t seed, std::string_view arm, std::uint64_t index, std::uint64_t salt) {
  std::uint64_t hash = fnv(FNV_OFFSET, seed);
  hash = fnv(hash, arm);
  hash = fnv(hash, index);
  return mixed(fnv(hash, salt));
}

unsigned drawn_between(unsigned from, unsigned to, std::uint64_t seed, std::string_view arm, std::uint64_t index,
                       std::uint64_t salt) {
  if (to <= from) return from;
  const std::uint64_t span = std::uint64_t{to} - from + 1;
  return from + static_cast<unsigned>(hunt_draw(seed, arm, index, salt) % span);
}

namespace {

unsigned drawn_from(const DelayPlan& plan, std::uint64_t seed, std::string_view arm, std::uint64_t index,
                    std::uint64_t salt) {
  if (plan.kind == DelayPlan::Kind::grid) {
    const std::vector<unsigned> points = plan.points();
    return points[hunt_draw(seed, arm, index, salt) % points.size()];
  }
  return drawn_between(plan.from_ms, plan.to_ms, seed, arm, index, salt);
}

}  // namespace

RaceDraw hunt_race(const RacePlans& plans, std::uint64_t seed, std::string_view arm, std::uint64_t index) {
  return {drawn_from(plans.hook_delay, seed, arm, index, HOOK_DELAY_SALT),
          drawn_from(plans.pulse_interval, seed, arm, index, PULSE_SALT)};
}

std::vector<DrawnFault> hunt_faults(const HuntArm& arm, std::uint64_t seed, std::uint64_t index) {
  std::vector<DrawnFault> drawn;
  const std::string label = arm.label();
  for (std::size_t i = 0; i < arm.faults.size(); ++i) {
    const Fault& fault = arm.faults[i];
    const unsigned delay = fault.has_dimension() ? drawn_between(fault.action.delay.from_ms, fault.action.delay.to_ms,
                                                                 seed, label, index, 1 + i)
                                                 : fault.action.delay.from_ms;
    drawn.push_back({fault, delay});
  }
  return drawn;
}

}  // namespace skorrel::explore

namespace skorrel::explore {

bool share_a_folder(const HuntArm& a, const HuntArm& b) {
  return std::any_of(a.folders.begin(), a.folders.end(), [&](const std::string& folder) {
    return std::find(b.folders.begin(), b.folders.end(), folder) != b.folders.end();
  });
}

bool share_a_file(const HuntArm& a, const HuntArm& b) {
  return std::any_of(a.files.begin(), a.files.end(), [&](const std::string& file) {
    return std::find(b.files.begin(), b.files.end(), file) != b.files.end();
  });
}

bool race_on_one_call(const HuntArm& a, const HuntArm& b) {
  if (a.faults.size() != 1 || b.faults.size() != 1) return false;
  const Fault& x = a.faults.front();
  const Fault& y = b.faults.front();
  if (x.role == y.role || x.role == FaultRole::all || y.role == FaultRole::all) return false;
  const bool one_call =
      std::find_first_of(x.traced_syscalls.begin(), x.traced_syscalls.end(), y.traced_syscalls.begin(),
                         y.traced_syscalls.end()) != x.traced_syscalls.end();
  return one_call && share_a_folder(a, b);
}

unsigned hunt_share_of(const HuntArm& arm, std::uint64_t seed, unsigned count) {
  // Apart from every other draw's purpose.
  constexpr std::uint64_t SHARE_SALT = 0x5348415245;
  if (count <= 1) return 1;
  return 1 + static_cast<unsigned>(hunt_draw(seed, arm.label(), 0, SHARE_SALT) % count);
}

}  // namespace skorrel::explore
