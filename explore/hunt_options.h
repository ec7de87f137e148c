#pragma once
// The command line of `skorrel-explore hunt`.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "explore/delay_plan.h"
#include "explore/options.h"
#include "explore/outcome.h"
#include "race/scenario.h"

namespace skorrel::explore {

inline constexpr std::uint64_t HUNT_DEFAULT_TRIALS = 1000;
inline constexpr unsigned HUNT_DEFAULT_PROFILE_TRIALS = 4;
inline constexpr unsigned HUNT_DEFAULT_INITIAL_TRIALS = 3;
inline constexpr const char* HUNT_DEFAULT_ERROR = "EIO";

struct HuntOptions {
  // The search's trials; the profile's, the shrinks' and the confirmations' come on top.
  std::uint64_t trials = HUNT_DEFAULT_TRIALS;
  std::optional<double> duration_s;
  // The search stops at its first violation, which is then shrunk.
  bool until_violation = false;
  unsigned jobs = 2;
  DelayPlan hook_delay{DelayPlan::Kind::grid, 0, 100, 10};
  // The listener's pulse, drawn for each trial like the hook delay: by default the race's own
  // and ten times as long, at which a hook check comes before the listener's next look.
  DelayPlan pulse_interval{DelayPlan::Kind::grid, RaceTiming{}.pulse_interval_ms, 10 * RaceTiming{}.pulse_interval_ms,
                           9 * RaceTiming{}.pulse_interval_ms};
  // Nothing: fitted to the product, from the profile.
  std::optional<Settle> settle;
  std::uint64_t seed = 0;
  bool seed_given = false;
  std::string product;
  std::optional<std::string> record;
  std::optional<std::string> plot;
  bool quiet = false;
  unsigned deadline_ms = 10'000;
  Guarantee expect = Guarantee::exactly_once;
  RacePlan plan{};
  // --actions: what is tried at each place; --errors: errors too, with this error.
  bool delays = true;
  bool kills = true;
  std::optional<std::string> errors;
  unsigned profile_trials = HUNT_DEFAULT_PROFILE_TRIALS;
  unsigned initial_trials = HUNT_DEFAULT_INITIAL_TRIALS;
  // This run's share of the fault points (see hunt_shard_of).
  unsigned shard = 1;
  unsigned shard_count = 1;
};

struct HuntCommandLine {
  CommandLine::Action action = CommandLine::Action::run;
  HuntOptions options;
  std::string text;  // the help, or the one-line complaint
};

// `args` after "hunt".
HuntCommandLine parse_hunt_command_line(const std::vector<std::string>& args, const Defaults& defaults);

// The exploration options a hunt's trials and reproductions run with: its timing, product,
// guarantee and plan (the pulse its shortest; a trial's own goes into its reproduction).
Options trial_options(const HuntOptions& hunt, const Settle& settle);

}  // namespace skorrel::explore
