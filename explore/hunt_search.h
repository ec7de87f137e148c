#pragma once
// The search of a hunt: which arm the next trials go to. Every arm first gets a few trials;
// then the trials go where the outcomes change, by an upper-confidence index over each arm's
// interest (a violation counts most, an outcome the plain product does not give in that race
// less, a failure little); a delay arm that changes who delivers without a violation is
// combined with every other such arm, and with the delays of other roles on the same
// folders, since a window can need one role held while another passes it.
// Decisions depend only on the outcomes recorded, in the order they are recorded.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "explore/hunt_space.h"
#include "explore/outcome.h"

namespace skorrel::explore {

inline constexpr std::size_t OUTCOME_COUNT = 5;  // stream, hook, duplicated, lost, failed

struct ArmStats {
  std::uint64_t trials = 0;
  std::array<std::uint64_t, OUTCOME_COUNT> outcomes{};
  std::uint64_t violations = 0;
  std::uint64_t changed = 0;  // violations and failures among them
  double interest = 0;

  std::uint64_t count(Outcome outcome) const { return outcomes[static_cast<std::size_t>(outcome)]; }
};

struct HuntArmState {
  HuntArm arm;
  ArmStats stats;
  std::uint64_t next_index = 0;  // the index of its next trial
  // Every trial's outcome and hook delay, in the order recorded: whether one changed the
  // outcome is judged anew as the plain arm's outcomes grow.
  std::vector<std::pair<Outcome, RaceDraw>> seen;
  // The races in which every fault of the arm fired, distinct, in the order seen: where its
  // places are reached at all (a hook check's claim comes only while the message waits).
  std::vector<RaceDraw> fired_at;
};

// Whether `outcome` of a trial of `arm` breaks `expect`. A kill breaks exactly-once in every
// product that delivers before its bookkeeping: under exactly-once what it did goes into the
// guarantee map, not among the violations; under at-most-once or at-least-once it is one when
// it breaks that guarantee.
bool hunt_violation(const HuntArm& arm, Outcome outcome, Guarantee expect);

struct HuntPick {
  std::size_t arm = 0;
  std::uint64_t index = 0;

  friend bool operator==(const HuntPick&, const HuntPick&) = default;
};

struct HuntSearchSettings {
  Guarantee expect = Guarantee::exactly_once;
  unsigned initial_trials = 3;
  // The plain arm's first trials: what the others are held to.
  unsigned plain_trials = 12;
  // An arm that gave this many violations is found: it gets no more trials of the search
  // (its shrink follows), so that the budget goes on to other places.
  unsigned found_after = 3;
  // The most arms of two delays made.
  std::size_t combine_at_most = 64;
  // An arm whose trials changed the outcome at least this often is a candidate to combine.
  double combine_share = 0.3;
};

class HuntSearch {
 public:
  HuntSearch(std::vector<HuntArm> arms, HuntSearchSettings settings);

  // The next `size` trials: first every arm's first trials, then by the index.
  std::vector<HuntPick> next(std::size_t size);
  // A trial of `pick` ended with `outcome` in `race`; `fired` when every fault of its arm
  // fired in it.
  void record(const HuntPick& pick, Outcome outcome, const RaceDraw& race, bool fired);

  // The race of `pick`'s trial: drawn from `plans`, or, for an arm whose faults have fired,
  // three times in four one of the races where they fired, so that the trials go where the
  // places are reached. Depends on the seed, the arm and the index alone, once the outcomes
  // recorded are the same.
  RaceDraw race_of(const HuntPick& pick, const RacePlans& plans, std::uint64_t seed) const;
  // After a batch has been recorded: combines the arms that changed who delivers.
  void combine();

  const std::vector<HuntArmState>& arms() const { return arms_; }
  std::uint64_t trials() const { return total_; }
  // Arms tried at least once.
  std::size_t arms_tried() const;
  // Whether an outcome is one the plain product gave in that race (or in any, when it was not
  // tried there).
  bool plain_gives(Outcome outcome, const RaceDraw& race) const;

 private:
  bool found(const HuntArmState& state) const;
  double index_of(const HuntArmState& state, std::uint64_t extra) const;
  unsigned first_trials(const HuntArmState& state) const;
  void count(const HuntArmState& state, ArmStats& stats, Outcome outcome, const RaceDraw& race) const;
  void restate();

  std::vector<HuntArmState> arms_;
  HuntSearchSettings settings_;
  std::uint64_t total_ = 0;
  // By pulse, then by hook delay.
  std::map<unsigned, std::map<unsigned, std::set<Outcome>>> plain_at_;
  std::set<Outcome> plain_any_;
  std::set<std::pair<std::size_t, std::size_t>> combined_;
  std::size_t combinations_ = 0;
};

}  // namespace skorrel::explore
