#include "explore/hunt_command.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <utility>

#include "explore/command_common.h"
#include "explore/explain.h"
#include "explore/hunt_heatmap.h"
#include "explore/hunt_options.h"
#include "explore/hunt_record.h"
#include "explore/hunt_report.h"
#include "explore/hunt_search.h"
#include "explore/hunt_shrink.h"
#include "explore/hunt_space.h"
#include "explore/plot.h"
#include "explore/preflight.h"
#include "explore/progress.h"
#include "explore/record.h"
#include "explore/trial_pool.h"
#include "explore/tracer_check.h"
#include "platform/cleanup_registry.h"
#include "platform/child_reaper.h"
#include "platform/console.h"
#include "platform/environment.h"
#include "platform/file_io.h"
#include "platform/interrupt.h"
#include "platform/os_error.h"
#include "platform/system_info.h"
#include "race/product_exe.h"

namespace skorrel::explore {
namespace {

constexpr std::string_view HUNT = "skorrel-explore hunt";
using Clock = std::chrono::steady_clock;

// The distinct violations shrunk and explained at most, and the failed trials listed.
constexpr std::size_t SHRUNK_AT_MOST = 10;
constexpr std::size_t FAILURES_LISTED = 10;
// How many violating trials of one kind are shrunk at most, while none reproduces often.
constexpr unsigned SHRINKS_AT_MOST = 3;
// The delays' bounds: across a hook check's run and a few pulses, below the delivery wait
// (a delay past it acts as a kill).
constexpr unsigned MIN_MAX_DELAY_MS = 40;
constexpr unsigned MAX_MAX_DELAY_MS = 300;
// The most rounds of profile trials added while one of the delivering roles delivered in none.
constexpr unsigned PROFILE_EXTRA_ROUNDS = 3;
// Their longest pulse: half the trial's wait for a delivery.
constexpr unsigned PROFILE_LONGEST_PULSE_MS = 500;
// The least limit of a hunt's settle until ready.
constexpr std::chrono::milliseconds HUNT_SETTLE_FLOOR{2000};

std::uint64_t fresh_seed() {
  std::random_device device;
  return (std::uint64_t{device()} << 32) ^ device() ^
         static_cast<std::uint64_t>(Clock::now().time_since_epoch().count());
}

// The longest delay a hunt draws: twice the longest hook check run of the profile, three
// pulses or the longest hook delay, whichever is longest, in tens of ms, within the bounds.
unsigned fitting_max_delay(const std::vector<TrialResult>& profiled, unsigned pulse_interval_ms,
                           unsigned longest_hook_delay_ms) {
  double longest = std::max(3.0 * pulse_interval_ms, static_cast<double>(longest_hook_delay_ms));
  for (const TrialResult& result : profiled) {
    for (const HookCheckRun& run : result.hook_checks) longest = std::max(longest, 2 * (run.done_ms - run.started_ms));
  }
  const unsigned tens = static_cast<unsigned>(std::ceil(longest / 10.0)) * 10;
  return std::clamp(tens, MIN_MAX_DELAY_MS, MAX_MAX_DELAY_MS);
}

// A distinct violation of the search: its finding and the trials that showed it, the first and,
// while none shrunk so far has reproduced at least half the time, up to SHRINKS_AT_MOST: the
// first trial's drawn delays can have met the window by chance, where a later draw meets it
// squarely.
struct Found {
  HuntFinding finding;
  std::vector<TrialResult> trials;  // the first finding.shrinks of them shrunk, in order

  // Whether it waits for a shrink, at `index` among those found: beyond the first
  // SHRUNK_AT_MOST a violation is listed, not shrunk.
  bool waiting(std::size_t index) const {
    return index < SHRUNK_AT_MOST && finding.shrinks < trials.size() && (finding.shrinks == 0 || !reproduces());
  }
  bool reproduces() const { return reproduces_often(finding.confirmed, finding.confirm_runs); }
  // The trial its reproduction was shrunk from.
  const TrialResult& shrunk_trial() const {
    const auto from = std::find_if(trials.begin(), trials.end(), [&](const TrialResult& trial) {
      return trial.settings.number == finding.shrunk_from;
    });
    return from != trials.end() ? *from : trials.front();
  }
};

// One hunt, shared with an interrupt's clean-up, which reaches it from a thread of its own
// at any time until the process ends.
class Hunt {
 public:
  Hunt(HuntOptions options, std::string program, std::unique_ptr<RecordFile> record)
      : options_(std::move(options)),
        program_(std::move(program)),
        record_(std::move(record)),
        pool_(options_.jobs, nullptr),
        progress_(!options_.quiet && platform::stderr_is_terminal()),
        started_(Clock::now()) {
    summary_.options = options_;
  }

  Output& output() { return output_; }
  ProgressLine& progress() { return progress_; }

  // The profile: true when the search can start, else with the error line out.
  bool profile();
  // Until the budget, the duration or an interrupt ends it, or with --until-violation a new
  // violation stops it (search_over() stays false then).
  void search();
  bool search_over() const { return search_over_; }
  // Whether a violation shrunk so far reproduced at least half the time in its confirmation.
  bool reproduced_one() {
    const std::lock_guard lock(mutex_);
    return std::any_of(found_.begin(), found_.end(), [](const Found& entry) { return entry.reproduces(); });
  }
  void shrink();

  // The end, once: from the main thread or an interrupt's clean-up, whichever comes first.
  std::optional<int> finish(bool interrupted);
  void interrupt();

  std::optional<std::string> record_problem() {
    const std::lock_guard lock(mutex_);
    return record_failure_;
  }
  const HuntSummary& summary() const { return summary_; }

 private:
  double elapsed_s() const { return std::chrono::duration<double>(Clock::now() - started_).count(); }
  std::uint64_t next_number() {
    const std::lock_guard lock(mutex_);
    return ++numbers_;
  }
  TrialSettings base_settings() const;
  TrialSettings with_race(TrialSettings settings, const RaceDraw& race) const;
  void write(const TrialResult& result, std::string_view phase, const HuntArm* arm);
  void write_finding(const HuntFinding& finding);
  bool any_waiting() const {
    for (std::size_t i = 0; i < found_.size(); ++i) {
      if (found_[i].waiting(i)) return true;
    }
    return false;
  }
  std::string progress_text(std::string_view phase) const;
  std::vector<TrialSettings> profile_batch(unsigned count, const std::vector<RaceDraw>& races);
  std::vector<TrialResult> run_all(const std::vector<TrialSettings>& batch, std::string_view phase, const HuntArm* arm);
  ReproductionContext context() const { return {program_, platform::env_text("MORV_FAULT"), trial_options(options_, settle_)}; }

  const HuntOptions options_;
  const std::string program_;
  std::unique_ptr<RecordFile> record_;
  TrialPool pool_;
  Output output_;
  ProgressLine progress_;
  const Clock::time_point started_;

  mutable std::mutex mutex_;
  std::optional<std::string> record_failure_;
  bool record_closed_ = false;
  bool printed_ = false;
  std::uint64_t numbers_ = 0;
  Settle settle_ = Settle::ready();
  std::optional<HuntSearch> search_;
  HuntSummary summary_;
  // The violations found, by kind, in the order first seen.
  std::vector<Found> found_;
  RunEnd end_ = RunEnd::done;
  // The timelines run.
  std::size_t explained_ = 0;
  bool search_over_ = false;
};

TrialSettings Hunt::base_settings() const {
  TrialSettings settings;
  settings.product = options_.product;
  settings.deadline = std::chrono::milliseconds(options_.deadline_ms);
  settings.plan = options_.plan;
  settings.expect = options_.expect;
  settings.timing.settle = settle_;
  return with_race(settings, {0, options_.pulse_interval.points().front()});
}

TrialSettings Hunt::with_race(TrialSettings settings, const RaceDraw& race) const {
  settings.timing = trial_timing(std::chrono::milliseconds(race.hook_delay_ms), race.pulse_interval_ms,
                                 settings.timing.settle, default_linger(race.pulse_interval_ms));
  return settings;
}

void Hunt::write(const TrialResult& result, std::string_view phase, const HuntArm* arm) {
  if (!record_ || record_failure_ || record_closed_) return;
  try {
    record_->write(hunt_trial_line(result, phase, arm), true);
  } catch (const std::exception& error) {
    record_failure_ = error.what();
    pool_.stop();
  }
}

void Hunt::write_finding(const HuntFinding& finding) {
  const std::lock_guard lock(mutex_);
  if (!record_ || record_failure_ || record_closed_) return;
  try {
    record_->write(hunt_finding_line(finding), false);
  } catch (const std::exception& error) {
    record_failure_ = error.what();
  }
}

std::string Hunt::progress_text(std::string_view phase) const {
  std::string text = "hunt: " + std::string(phase);
  if (search_) {
    text += ", " + std::to_string(search_->arms_tried()) + " of " + std::to_string(search_->arms().size()) +
            " points tried, " + std::to_string(search_->trials()) + " of " + std::to_string(options_.trials) +
            " trials, " + std::to_string(found_.size()) + " violations";
  }
  if (options_.duration_s) {
    const double left = std::max(0.0, *options_.duration_s - elapsed_s());
    text += ", " + std::to_string(static_cast<long long>(left)) + " s left";
  }
  return text;
}

// Runs `batch` on the pool, each trial recorded as it ends.
std::vector<TrialResult> Hunt::run_all(const std::vector<TrialSettings>& batch, std::string_view phase,
                                       const HuntArm* arm) {
  std::vector<TrialResult> results;
  for (std::optional<TrialResult>& result : pool_.run(batch, [&](const TrialResult& ended) {
         const std::lock_guard lock(mutex_);
         write(ended, phase, arm);
         progress_.draw(progress_text(phase));
       })) {
    if (result) results.push_back(std::move(*result));
  }
  return results;
}

// A profile's trials: `count` clean trials traced, in `races` in turn.
std::vector<TrialSettings> Hunt::profile_batch(unsigned count, const std::vector<RaceDraw>& races) {
  std::vector<TrialSettings> batch;
  for (unsigned i = 0; i < count; ++i) {
    TrialSettings settings = base_settings();
    settings.number = next_number();
    // The profile's own settle: its product is traced and starts slowly.
    settings.timing.settle = options_.settle.value_or(Settle::ready(std::chrono::milliseconds(5000)));
    settings = with_race(settings, races[i % races.size()]);
    settings.profile = true;
    batch.push_back(std::move(settings));
  }
  return batch;
}

bool Hunt::profile() {
  progress_.draw(progress_text("profile"));
  // The shortest hook delay with the longest pulse, and the other way round, in turn, so that
  // the profile sees both the hook check's delivery and the listener's.
  const std::vector<unsigned> hooks = options_.hook_delay.points();
  const std::vector<unsigned> pulses = options_.pulse_interval.points();
  const RaceDraw hook_first{hooks.front(), pulses.back()};
  const RaceDraw listener_first{hooks.back(), pulses.front()};
  std::vector<TrialResult> results = run_all(profile_batch(options_.profile_trials, {hook_first, listener_first}),
                                             "profile", nullptr);
  // A role that delivered in no profiled trial has none of its claim's steps profiled, and no
  // fault point there: a traced hook check that starts slowly (an interpreter, a wrapper) can
  // lose every race to the listener's pulse. A few more trials in the race that favours it,
  // for the hook check with a pulse long enough for it to come first (three of its longest
  // runs, below the delivery wait); they count as the plan's own race that favours it.
  for (unsigned extra = 0; extra < PROFILE_EXTRA_ROUNDS && !pool_.stopped(); ++extra) {
    const auto delivered = [&](Outcome outcome) {
      return std::any_of(results.begin(), results.end(), [&](const TrialResult& r) { return r.outcome == outcome; });
    };
    const bool hook = delivered(Outcome::hook);
    const bool stream = delivered(Outcome::stream);
    if (hook == stream) break;  // both delivered, or the product fails its clean trials
    RaceDraw race = listener_first;
    if (!hook) {
      double longest = 0;
      for (const TrialResult& result : results) {
        for (const HookCheckRun& run : result.hook_checks) longest = std::max(longest, run.done_ms - run.started_ms);
      }
      race = hook_first;
      race.pulse_interval_ms = std::clamp(static_cast<unsigned>(std::ceil(3 * longest / 10.0)) * 10,
                                          hook_first.pulse_interval_ms, PROFILE_LONGEST_PULSE_MS);
    }
    for (TrialResult& result : run_all(profile_batch(options_.profile_trials, {race}), "profile", nullptr)) {
      results.push_back(std::move(result));
    }
  }
  summary_.other_trials += results.size();
  std::vector<ProfiledTrial> profiled;
  std::string problem;
  for (const TrialResult& result : results) {
    if (result.outcome == Outcome::failed) {
      problem = "a clean trial of the profile failed: " + result.failure;
    } else if (!result.profiled) {
      problem = "a clean trial of the profile has no trace: " + result.timeline_problem;
    } else {
      profiled.push_back(*result.profiled);
    }
  }
  progress_.clear();
  if (pool_.stopped()) return false;
  // A product that fails its clean trials has nothing to hunt in: say why.
  if (profiled.empty()) {
    fail(HUNT, problem.empty() ? "the profile ran no trial" : problem);
    return false;
  }
  const HuntProfile profile = profile_trials(profiled);
  // Until ready, however long a delay on the listener's start-up makes it: a fault put on
  // every call of a kind delays the start too, which is no delivery fault.
  const Settle fitting = fitting_settle(profile);
  settle_ = options_.settle.value_or(Settle::ready(std::max(fitting.time, HUNT_SETTLE_FLOOR)));
  HuntSpaceLimits limits;
  limits.max_delay_ms =
      fitting_max_delay(results, options_.pulse_interval.points().front(), options_.hook_delay.points().back());
  limits.error_name = options_.errors;
  limits.delays = options_.delays;
  limits.kills = options_.kills;
  for (const TrialResult& result : results) {
    if (!result.profiled) continue;
    // A pulse beyond the plan's (a profile trial's that let a slow hook check come first) as
    // the plan's longest.
    const unsigned pulse = std::min(result.settings.timing.pulse_interval_ms, pulses.back());
    limits.profile_races.push_back({result.settings.hook_delay_ms(), pulse});
  }
  std::vector<HuntArm> arms;
  for (HuntArm& arm : hunt_arms(profile, limits)) {
    if (arm.kind == HuntArm::Kind::plain || hunt_share_of(arm, options_.seed, options_.shard_count) == options_.shard) {
      arms.push_back(std::move(arm));
    }
  }
  HuntPlan& plan = summary_.plan;
  plan.profile_trials = profiled.size();
  for (const HuntCandidate& candidate : profile.candidates) {
    if (candidate.evidence.phase == MessagePhase::in_flight) ++plan.in_flight;
    if (candidate.evidence.phase == MessagePhase::after_delivery) ++plan.after_delivery;
    if (candidate.evidence.phase != MessagePhase::before_send && candidate.evidence.stable) ++plan.crash_points;
  }
  plan.settle = settle_;
  plan.longest_settle_ms = profile.longest_settle_ms;
  plan.max_delay_ms = limits.max_delay_ms;
  HuntSearchSettings settings;
  settings.expect = options_.expect;
  settings.initial_trials = options_.initial_trials;
  // The plain product in every race at least once, as far as a few dozen trials go: what the
  // other arms' outcomes are held to.
  const std::size_t races = options_.hook_delay.points().size() * options_.pulse_interval.points().size();
  settings.plain_trials = static_cast<unsigned>(std::clamp<std::size_t>(2 * races, 12, 48));
  {
    const std::lock_guard lock(mutex_);
    search_.emplace(std::move(arms), settings);
  }
  return output_.write(hunt_plan_line(plan));
}

void Hunt::search() {
  const std::size_t batch_size = std::max<std::size_t>(options_.jobs, 1);
  for (;;) {
    std::vector<HuntPick> picks;
    std::vector<TrialSettings> batch;
    {
      const std::lock_guard lock(mutex_);
      end_ = RunEnd::done;
      if (pool_.stopped() || search_->trials() >= options_.trials) {
        search_over_ = true;
        break;
      }
      if (options_.until_violation && any_waiting()) {
        end_ = RunEnd::until_violation;
        break;
      }
      if (options_.duration_s && elapsed_s() >= *options_.duration_s) {
        end_ = RunEnd::duration;
        search_over_ = true;
        break;
      }
      picks = search_->next(static_cast<std::size_t>(std::min<std::uint64_t>(batch_size, options_.trials - search_->trials())));
      if (picks.empty()) {
        search_over_ = true;
        break;
      }
      for (const HuntPick& pick : picks) {
        const HuntArm& arm = search_->arms()[pick.arm].arm;
        const std::string label = arm.label();
        TrialSettings settings =
            with_race(base_settings(), search_->race_of(pick, {options_.hook_delay, options_.pulse_interval}, options_.seed));
        settings.number = ++numbers_;
        settings.faults = hunt_faults(arm, options_.seed, pick.index);
        batch.push_back(std::move(settings));
      }
    }
    std::vector<std::optional<TrialResult>> results = pool_.run(batch, [&](const TrialResult& ended) {
      const std::lock_guard lock(mutex_);
      const auto at = std::find_if(batch.begin(), batch.end(),
                                   [&](const TrialSettings& s) { return s.number == ended.settings.number; });
      write(ended, "search", &search_->arms()[picks[static_cast<std::size_t>(at - batch.begin())].arm].arm);
      progress_.draw(progress_text("search"));
    });
    const std::lock_guard lock(mutex_);
    if (pool_.stopped()) break;
    // Recorded in the batch's order, whichever ended first: the same outcomes, the same search.
    for (std::size_t i = 0; i < picks.size(); ++i) {
      if (!results[i]) continue;
      const TrialResult& result = *results[i];
      const HuntArm arm = search_->arms()[picks[i].arm].arm;
      const bool fired = !result.fired.empty() && std::all_of(result.fired.begin(), result.fired.end(),
                                                              [](const FaultFiring& f) { return f.fired > 0; });
      search_->record(picks[i], result.outcome,
                      {result.settings.hook_delay_ms(), result.settings.timing.pulse_interval_ms}, fired);
      if (result.outcome == Outcome::failed) {
        ++summary_.failed;
        if (summary_.failures.size() < FAILURES_LISTED) {
          summary_.failures.push_back({result.settings.number, arm.label(), result.failure});
        }
      }
      if (!hunt_violation(arm, result.outcome, options_.expect)) continue;
      const std::string label = arm.label();
      const auto known = std::find_if(found_.begin(), found_.end(), [&](const Found& entry) {
        return entry.finding.arm == label && entry.finding.outcome == result.outcome;
      });
      if (known != found_.end()) {
        // While none of its shrinks has reproduced often, a few more trials to shrink from.
        if (!known->reproduces() && known->trials.size() < SHRINKS_AT_MOST) known->trials.push_back(result);
        continue;
      }
      HuntFinding finding;
      finding.arm = label;
      finding.outcome = result.outcome;
      finding.trial = result.settings.number;
      finding.search_trials = search_->trials();
      finding.seconds = result.ended_s.value_or(elapsed_s());
      finding.reproduction = result.settings;
      found_.push_back({std::move(finding), {result}});
    }
    search_->combine();
  }
  progress_.clear();
}

void Hunt::shrink() {
  std::vector<Found> found;
  {
    const std::lock_guard lock(mutex_);
    found = found_;
  }
  const std::function<std::uint64_t()> number = [this] { return next_number(); };
  const RunTrials run_many = [&](const std::vector<TrialSettings>& batch) {
    std::vector<TrialResult> results = run_all(batch, "shrink", nullptr);
    const std::lock_guard lock(mutex_);
    summary_.other_trials += results.size();
    return results;
  };
  // Those waiting for a shrink, within the first SHRUNK_AT_MOST: each from its trials in turn
  // until one reproduces often; the one that reproduced most often is kept.
  std::vector<std::size_t> shrunk;
  for (std::size_t i = 0; i < found.size(); ++i) {
    if (found[i].waiting(i)) shrunk.push_back(i);
  }
  for (std::size_t n = 0; n < shrunk.size() && !pool_.stopped(); ++n) {
    Found& entry = found[shrunk[n]];
    progress_.draw(progress_text("shrinking violation " + std::to_string(shrunk[n] + 1) + " of " +
                                 std::to_string(std::min(found.size(), SHRUNK_AT_MOST))));
    while (entry.waiting(shrunk[n]) && !pool_.stopped()) {
      const TrialResult& trial = entry.trials[entry.finding.shrinks];
      take_shrink(entry.finding, shrink_violation(trial, run_many, number), trial.settings.number);
    }
    const std::lock_guard lock(mutex_);
    found_[shrunk[n]].finding = entry.finding;
  }
  // The timelines of those that reproduced most often, at most EXPLAIN_DEFAULT: each is many
  // lines, and violations of one fault often come at several of its places.
  std::vector<std::size_t> order;
  for (const std::size_t i : shrunk) {
    if (found[i].finding.confirmed > 0) order.push_back(i);
  }
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return found[a].finding.confirmed > found[b].finding.confirmed;
  });
  if (order.size() > EXPLAIN_DEFAULT - std::min<std::size_t>(explained_, EXPLAIN_DEFAULT)) {
    order.resize(EXPLAIN_DEFAULT - std::min<std::size_t>(explained_, EXPLAIN_DEFAULT));
  }
  for (const std::size_t i : order) {
    if (pool_.stopped()) break;
    HuntFinding& finding = found[i].finding;
    TrialResult reproduced = found[i].shrunk_trial();
    reproduced.settings = finding.reproduction;
    const RunTrial traced = [&](const TrialSettings& settings) {
      TrialSettings numbered = settings;
      numbered.number = next_number();
      std::vector<TrialResult> results = run_all({numbered}, "explain", nullptr);
      const std::lock_guard lock(mutex_);
      summary_.other_trials += results.size();
      return results.empty() ? TrialResult{} : std::move(results.front());
    };
    progress_.draw(progress_text("explaining violation " + std::to_string(i + 1)));
    finding.explanation = explain_violation(reproduced, traced, EXPLAIN_ATTEMPTS, EXPLAIN_BUDGET);
    ++explained_;
    finding.explanation->trial = finding.trial;
    const std::lock_guard lock(mutex_);
    found_[i].finding = finding;
  }
  if (!pool_.stopped()) {
    for (const std::size_t i : shrunk) write_finding(found[i].finding);
  }
  progress_.clear();
}

std::optional<int> Hunt::finish(bool interrupted) {
  std::string text;
  {
    const std::lock_guard lock(mutex_);
    if (printed_) return std::nullopt;
    printed_ = true;
    if (interrupted) end_ = RunEnd::interrupted;
    if (record_ && !record_failure_ && !record_closed_) {
      record_closed_ = true;
      try {
        record_->close(end_);
      } catch (const std::exception& error) {
        record_failure_ = error.what();
      }
    }
    summary_.interrupted = interrupted;
    if (search_) {
      summary_.arms = search_->arms();
      summary_.search_trials = search_->trials();
    }
    summary_.findings.clear();
    for (const Found& entry : found_) summary_.findings.push_back(entry.finding);
    summary_.elapsed_s = elapsed_s();
    text = hunt_report_text(summary_, context());
  }
  if (!output_.write(text)) return EXIT_VIOLATION;
  return hunt_violated(summary_) ? EXIT_VIOLATION : EXIT_CLEAN;
}

void Hunt::interrupt() {
  pool_.stop();
  platform::CleanupRegistry::process().clean_up();
  platform::end_unowned_children();
  progress_.clear();
  finish(true);
}

}  // namespace

int hunt_command(const std::vector<std::string>& args, const std::string& program) {
  const Defaults defaults{platform::available_parallelism().value_or(1), fresh_seed(), std::string(PRODUCT_EXE),
                          std::nullopt};
  HuntCommandLine command_line = parse_hunt_command_line(args, defaults);
  if (const auto status = answered(command_line.action, command_line.text, HUNT)) return *status;
  HuntOptions& options = command_line.options;
  const TracerCheck tracer = check_tracer({}, TracerUse::hunt);
  if (tracer.problem) {
    fail(HUNT, *tracer.problem);
    return EXIT_USAGE;
  }
  std::optional<std::string> python;
  if (options.plot) {
    python = find_plotting_python();
    if (!python) {
      fail(HUNT, plotting_missing_message());
      return EXIT_USAGE;
    }
  }
  Options checked = trial_options(options, Settle::ready());
  checked.plot = options.plot;
  if (const std::optional<std::string> problem = preflight_problem(checked)) {
    fail(HUNT, *problem);
    return EXIT_USAGE;
  }
  std::unique_ptr<RecordFile> record;
  if (options.record) {
    try {
      record = std::make_unique<RecordFile>(platform::path_from_utf8(*options.record),
                                            hunt_description(options, program, platform::env_text("MORV_FAULT")));
    } catch (const std::exception& error) {
      fail(HUNT, "--record: " + std::string(error.what()));
      return EXIT_USAGE;
    }
  }
  const auto hunt = std::make_shared<Hunt>(options, program, std::move(record));
  try {
    platform::end_process_on_interrupt([hunt] { hunt->interrupt(); });
  } catch (const platform::OsError&) {
    // Interrupts then end the hunt at once, as they would any program.
  }
  const auto output_failed = [&hunt] {
    fail(HUNT, hunt->output().failure().value_or("standard output cannot be written"));
    return EXIT_VIOLATION;
  };
  if (!hunt->output().write(hunt_start_line(options))) return output_failed();
  if (!hunt->profile()) {
    hunt->finish(false);
    return hunt->output().failure() ? output_failed() : EXIT_VIOLATION;
  }
  // With --until-violation the search stops at a violation; one that reproduces less than half
  // the time once shrunk is a poor answer, and the search goes on.
  do {
    hunt->search();
    hunt->shrink();
  } while (options.until_violation && !hunt->search_over() && !hunt->reproduced_one());
  const std::optional<int> status = hunt->finish(false);
  if (!status) return EXIT_VIOLATION;  // not reached: only an interrupt finishes first, and it ends the process
  if (hunt->output().failure()) return output_failed();
  if (const std::optional<std::string> problem = hunt->record_problem()) {
    fail(HUNT, "--record: " + *problem);
    return EXIT_FILE_LOST;
  }
  if (options.plot) {
    try {
      draw_heatmap(*python, heat_cells(hunt->summary().arms), hunt_title(options),
                   *options.plot);
    } catch (const std::exception& error) {
      fail(HUNT, "--plot: " + std::string(error.what()));
      return EXIT_FILE_LOST;
    }
  }
  return *status;
}

}  // namespace skorrel::explore
