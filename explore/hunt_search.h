#pragma once
// The search of a hunt: which arm the next trials go to. Every arm first gets a few trials;
// then the trials go where the outcomes change, by an upper-confidence index over each arm's
// interest (a violation counts most, an outcome the plain product does not give in that race
// less, a failure little); delays of two roles are combined in pairs (see delay_pairs), since
// a window can need one role held while another passes it.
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
  // It starts with the races the profile reached its places in.
  std::vector<RaceDraw> fired_at;
  // A pair of delays on one call (delay_pairs): it gets ONE_CALL_FIRST_TRIALS times the first
  // trials of an arm, counting only those in which both its delays fired (a trial in which one
  // of them did not is a trial of the other alone), up to ONE_CALL_TRIALS_AT_MOST times as many
  // trials in all.
  bool one_call = false;
  // The trials recorded in which every fault of the arm fired.
  std::uint64_t fired_trials = 0;
};

inline constexpr unsigned ONE_CALL_FIRST_TRIALS = 3;
inline constexpr unsigned ONE_CALL_TRIALS_AT_MOST = 2;

// Whether `outcome` of a trial of `arm` breaks `expect`. A kill breaks exactly-once in every
// product that delivers before its bookkeeping: under exactly-once what it did goes into the
// guarantee map, not among the violations; under at-most-once or at-least-once it is one when
// it breaks that guarantee.
bool hunt_violation(const HuntArm& arm, Outcome outcome, Guarantee expect);

// The pairs of delay arms that a search tries at once, by their places in `delays` (arms of
// one delay each that broke nothing alone; `moved[i]` the share of arm i's trials in which
// another role delivered than the plain product's), each list in the order its pairs are
// tried:
//   - on one call: delays of two roles on calls of one name on a folder in common
//     (race_on_one_call), whether or not either changes anything alone. Two roles' steps of
//     one kind on the same files are where two claimants meet (each one's look, claim or
//     removal of the same message), and a window between them can need both held: the first
//     role's step held until the second has passed its own look, the second's held until the
//     first has delivered. Alone, each hold only lets the other role win sooner. The pairs of
//     a call that pairs fewest ways come first (a step made once for a message, such as its
//     claim, before a call made at every file), then as below.
//   - of shifters: a delay that changes who delivers (`moved` at least `shift_share`) with
//     another such delay, or with a delay of the other role on the same folders, the places
//     that race with it. Those on one file come first, then those on one folder, then those
//     of the roles that deliver, then those that shift most.
struct DelayPairs {
  std::vector<std::pair<std::size_t, std::size_t>> one_call;
  std::vector<std::pair<std::size_t, std::size_t>> shifters;
};
DelayPairs delay_pairs(const std::vector<HuntArm>& delays, const std::vector<double>& moved, double shift_share);

// The races a pair of arms first goes to, from where each one's faults fired (or the profile
// reached them): those both fired in; with none, each one's in turn, so that the pair's trials
// go where either is reached rather than where the plans draw (a hook check's claim is made
// only in a race it wins, a listener's only in one the listener wins, and a window between
// them lies near both).
std::vector<RaceDraw> pair_races(const std::vector<RaceDraw>& a, const std::vector<RaceDraw>& b);
// The races in both lists, in a's order.
std::vector<RaceDraw> common_races(const std::vector<RaceDraw>& a, const std::vector<RaceDraw>& b);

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
  // The most arms of two delays made of shifters, and of delays on one call (delay_pairs).
  std::size_t combine_at_most = 64;
  std::size_t one_call_at_most = 32;
  // An arm whose trials changed the outcome at least this often is a candidate to combine.
  double combine_share = 0.3;
};

class HuntSearch {
 public:
  HuntSearch(std::vector<HuntArm> arms, HuntSearchSettings settings);

  // The next `size` trials: first every arm's first trials, then by the index. Under
  // exactly-once the kills' first trials come after every other arm's: what a kill does is
  // never a violation there, only a row of the guarantee map, so the trials that can find one
  // go first.
  std::vector<HuntPick> next(std::size_t size);
  // A trial of `pick` ended with `outcome` in `race`; `fired` when every fault of its arm
  // fired in it.
  void record(const HuntPick& pick, Outcome outcome, const RaceDraw& race, bool fired);

  // The race of `pick`'s trial: drawn from `plans`, or, for an arm whose faults have fired,
  // three times in four one of the races where they fired (for a pair that has not fired both
  // yet, one of those it was made to go to first), so that the trials go where the places are
  // reached. Depends on the seed, the arm and the index alone, once the outcomes
  // recorded are the same.
  RaceDraw race_of(const HuntPick& pick, const RacePlans& plans, std::uint64_t seed) const;
  // After a batch has been recorded, once every arm has had its first trials: makes the arms
  // of two delays of delay_pairs.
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
  bool maps_only(const HuntArmState& state) const;
  double index_of(const HuntArmState& state, std::uint64_t extra) const;
  unsigned first_trials(const HuntArmState& state) const;
  bool wants_first_trial(const HuntArmState& state) const;
  void count(const HuntArmState& state, ArmStats& stats, Outcome outcome, const RaceDraw& race) const;
  void restate();
  void add_pairs(const std::vector<std::size_t>& delays, const std::vector<std::pair<std::size_t, std::size_t>>& pairs,
                 bool one_call, std::size_t& made, std::size_t at_most);

  std::vector<HuntArmState> arms_;
  HuntSearchSettings settings_;
  std::uint64_t total_ = 0;
  // By pulse, then by hook delay.
  std::map<unsigned, std::map<unsigned, std::set<Outcome>>> plain_at_;
  std::set<Outcome> plain_any_;
  std::set<std::pair<std::size_t, std::size_t>> combined_;
  std::size_t combinations_ = 0;
  std::size_t one_call_combinations_ = 0;
};

}  // namespace skorrel::explore
