#pragma once
// What a hunt prints at its end, from its arms' outcomes and its findings alone, so that
// `report` prints the same from a hunt's records: the fault points by violation share, the
// guarantee map of its crash points with its conclusion, the violations with their
// reproductions, the failed trials apart, and the summary.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "explore/explain.h"
#include "explore/fault_point.h"
#include "explore/hunt_heatmap.h"
#include "explore/hunt_options.h"
#include "explore/hunt_search.h"
#include "explore/report.h"

namespace skorrel::explore {

// One distinct violation of a hunt (its outcome and its arm), as the search first saw it,
// shrunk and confirmed.
struct HuntFinding {
  std::string arm;  // its arm's label
  Outcome outcome = Outcome::duplicated;
  std::uint64_t trial = 0;          // the search's trial that first showed it
  std::uint64_t search_trials = 0;  // the search's trials until then, that one included
  double seconds = 0;               // since the hunt began
  // The reproduction it was shrunk to, and how often it gave the violation again.
  TrialSettings reproduction;
  // The trial of the search that reproduction was shrunk from (0: `trial`), a later one when
  // the first trial's own reproduced less than half the time and a later one's more often, and
  // how many violating trials were shrunk.
  std::uint64_t shrunk_from = 0;
  unsigned shrinks = 0;
  unsigned shrink_runs = 0;
  unsigned confirmed = 0;
  unsigned confirm_runs = 0;
  // Its timeline, from the reproduction run again traced.
  std::optional<Explanation> explanation;
};

// A trial that a fault kept from its verdict: its arm and why.
struct HuntFailure {
  std::uint64_t trial = 0;
  std::string arm;
  std::string failure;
};

// What a hunt learned before its search.
struct HuntPlan {
  std::size_t profile_trials = 0;
  std::size_t in_flight = 0;       // places in flight
  std::size_t after_delivery = 0;  // places after the delivery
  std::size_t crash_points = 0;    // stable places, where kills go
  Settle settle;
  std::optional<double> longest_settle_ms;  // measured, traced
  unsigned max_delay_ms = 0;
  std::string tracer_version;
};

struct HuntSummary {
  HuntOptions options;
  HuntPlan plan;
  std::vector<HuntArmState> arms;
  std::vector<HuntFinding> findings;
  std::uint64_t failed = 0;
  std::vector<HuntFailure> failures;  // the first ones
  std::uint64_t search_trials = 0;
  std::uint64_t other_trials = 0;  // the profile's, the shrinks' and the confirmations'
  double elapsed_s = 0;  // below 0: not known
  bool interrupted = false;
};

// The first lines: what is hunted and how.
std::string hunt_start_line(const HuntOptions& options);
// The line the profile ends with.
std::string hunt_plan_line(const HuntPlan& plan);

// The heat map's title: the hunt and its product's file name.
std::string hunt_title(const HuntOptions& options);

// The conclusion of the guarantee map: which guarantee every crash point tried kept, and where
// a kill lost or duplicated the message.
std::string guarantee_conclusion(const std::vector<HuntArmState>& arms);

// The heat map's cells: every arm of one fault tried, by place and action.
std::vector<HeatCell> heat_cells(const std::vector<HuntArmState>& arms);

// Everything after the search, the summary last. `context` gives the reproductions' form.
std::string hunt_report_text(const HuntSummary& summary, const ReproductionContext& context);

// Whether the hunt found a violation of its --expect: exit status 1.
inline bool hunt_violated(const HuntSummary& summary) { return !summary.findings.empty(); }

}  // namespace skorrel::explore
