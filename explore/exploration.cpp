/*
 * Runs a shard's trials on several worker threads while the calling thread draws the progress.
 * run() starts the workers; each claims the next trial, builds its settings, runs it and files the
 * result under mutex_, then wakes the caller's loop. Workers read stop_ between trials, whereas
 * interrupted_ makes them drop results that arrive after it. abandon() sets both and also ends the
 * running trials' children through the deadline watch. end() works out the reason for stopping
 * from these flags and the number of results.
 */
#include "explore/exploration.h"

#include <algorithm>
#include <memory>

#include "platform/thread.h"

namespace skorrel::explore {
namespace {

// A trial thread runs the scenario, with the race test's reader threads and child spawns:
// what the runner gives a test thread by default.
constexpr std::size_t WORKER_STACK_SIZE = 2 * 1024 * 1024;
constexpr std::chrono::milliseconds PROGRESS_EVERY{200};

}  // namespace

std::string_view run_end_name(RunEnd end) noexcept {
  switch (end) {
    case RunEnd::done:
      return "done";
    case RunEnd::duration:
      return "duration";
    case RunEnd::until_violation:
      return "until_violation";
    case RunEnd::interrupted:
      return "interrupted";
    case RunEnd::stopped:
      break;
  }
  return "stopped";
}

// Compares with run_end_name's own output, so the spellings are kept in one place.
std::optional<RunEnd> run_end_named(std::string_view name) noexcept {
  for (const RunEnd end : ALL_RUN_ENDS) {
    if (run_end_name(end) == name) return end;
  }
  return std::nullopt;
}

Exploration::Exploration(const Options& options, const Schedule& schedule, OnResult on_result)
    : options_(options), schedule_(schedule), on_result_(std::move(on_result)) {}

// Asked before a trial is claimed: when the duration runs out, trials already running still finish
// and count.
bool Exploration::should_stop() const {
  if (stop_.load()) return true;
  if (options_.duration_s) {
    const std::chrono::duration<double> elapsed = Clock::now() - started_;
    if (elapsed.count() >= *options_.duration_s) return true;
  }
  return false;
}

void Exploration::work() {
  for (;;) {
    if (should_stop()) break;
    // The atomic increment gives each worker a different trial without taking the lock.
    const std::uint64_t nth = next_trial_.fetch_add(1);
    if (nth > shard_trials(options_)) break;
    const std::uint64_t number = shard_trial_number(options_, nth);
    TrialSettings settings;
    settings.number = number;
    settings.timing = trial_timing(std::chrono::milliseconds(schedule_.delay_of(number)), options_.pulse_interval_ms,
                                   options_.settle, options_.linger);
    settings.product = options_.product;
    settings.deadline = std::chrono::milliseconds(options_.deadline_ms);
    for (std::size_t i = 0; i < options_.faults.size(); ++i) {
      // The delay depends on the seed, the trial's number and the fault's position, not on which
      // worker runs the trial or when.
      settings.faults.push_back({options_.faults[i], fault_delay_of(options_.faults[i], options_.seed, number, i)});
    }
    settings.one_cpu = options_.one_cpu;
    settings.hogs = options_.hogs;
    settings.plan = options_.plan;
    settings.expect = options_.expect;
    TrialResult result = run_trial(settings, watch_);
    result.ended_s = std::chrono::duration<double>(Clock::now() - started_).count();
    const std::lock_guard lock(mutex_);
    // A trial that ends after an interrupt may have been cut short, so its result is neither
    // counted nor reported.
    if (interrupted_) break;
    if (is_violation(result.outcome, options_.expect)) {
      ++violations_;
      if (options_.until_violation) {
        stop_ = true;
        stopped_at_violation_ = true;
      }
    }
    if (result.outcome == Outcome::failed) ++failed_;
    // Called with mutex_ held, so the calls come one at a time; the callback must not use methods
    // here that take the lock.
    on_result_(result);
    results_.push_back(std::move(result));
    changed_.notify_all();
  }
  const std::lock_guard lock(mutex_);
  --running_workers_;
  changed_.notify_all();
}

void Exploration::run(ProgressLine& progress, const StillWanted& still_wanted) {
  started_ = Clock::now();
  // With 8 jobs and 3 trials, 3 threads are enough.
  const unsigned workers = static_cast<unsigned>(std::min<std::uint64_t>(options_.jobs, shard_trials(options_)));
  std::vector<platform::Thread> threads;
  {
    const std::lock_guard lock(mutex_);
    // Set before the first spawn, because a quick worker may finish and count itself out while
    // others are still being started.
    running_workers_ = workers;
  }
  for (unsigned i = 0; i < workers; ++i) {
    try {
      threads.push_back(platform::Thread::spawn("trial_" + std::to_string(i + 1), WORKER_STACK_SIZE, [this] { work(); }));
    } catch (const platform::OsError&) {
      // Fewer jobs than asked for still explore; none at all is reported by the caller.
      const std::lock_guard lock(mutex_);
      --running_workers_;
    }
  }
  {
    std::unique_lock lock(mutex_);
    while (running_workers_ > 0) {
      // A result, a leaving worker or the timeout ends the wait; each leads to the same redraw and
      // a fresh look at the count.
      changed_.wait_for(lock, PROGRESS_EVERY);
      const Progress now = progress_locked();
      lock.unlock();
      // Done without the lock, which abandoned() and abandon() take themselves. Once abandoned,
      // the caller is not asked again.
      if (still_wanted && !abandoned() && !still_wanted()) abandon();
      progress.draw(now);
      lock.lock();
    }
    ended_ = Clock::now();
  }
  for (platform::Thread& thread : threads) thread.join();
  progress.clear();
}

Progress Exploration::progress_locked() const {
  Progress progress;
  progress.done = results_.size();
  progress.planned = shard_trials(options_);
  progress.violations = violations_;
  progress.failed = failed_;
  progress.elapsed_s = std::chrono::duration<double>(Clock::now() - started_).count();
  progress.duration_s = options_.duration_s;
  return progress;
}

void Exploration::stop_for_interrupt() {
  // Set before waiting for the lock, so that workers stop claiming trials at once.
  stop_ = true;
  const std::lock_guard lock(mutex_);
  interrupted_ = true;
  if (!ended_) ended_ = Clock::now();
}

void Exploration::abandon() {
  // Must come before end_all(): with interrupted_ already set, trials whose children are then
  // ended are dropped instead of being recorded as failures.
  stop_for_interrupt();
  {
    const std::lock_guard lock(mutex_);
    abandoned_ = true;
  }
  watch_.end_all();
}

bool Exploration::abandoned() const {
  const std::lock_guard lock(mutex_);
  return abandoned_;
}

std::vector<TrialResult> Exploration::results() const {
  std::vector<TrialResult> sorted;
  {
    const std::lock_guard lock(mutex_);
    sorted = results_;
  }
  // Results are stored as trials finish; the copy is sorted after the lock is released, so workers
  // are not held up.
  std::sort(sorted.begin(), sorted.end(), [](const TrialResult& a, const TrialResult& b) {
    return a.settings.number < b.settings.number;
  });
  return sorted;
}

bool Exploration::interrupted() const {
  const std::lock_guard lock(mutex_);
  return interrupted_;
}

// The order matters, as several flags can be set together. A full set of results is done even if
// an interrupt came late, abandon() also sets interrupted_, and a stop at a violation also sets
// stop_.
RunEnd Exploration::end() const {
  const std::lock_guard lock(mutex_);
  if (results_.size() == shard_trials(options_)) return RunEnd::done;
  if (abandoned_) return RunEnd::stopped;
  if (interrupted_) return RunEnd::interrupted;
  if (stopped_at_violation_) return RunEnd::until_violation;
  // Asked to stop by its caller (a record that cannot be written).
  if (stop_.load()) return RunEnd::stopped;
  return options_.duration_s ? RunEnd::duration : RunEnd::stopped;
}

double Exploration::elapsed_s() const {
  const std::lock_guard lock(mutex_);
  // While no end has been noted, the time runs on to the present.
  const Clock::time_point end = ended_.value_or(Clock::now());
  return std::chrono::duration<double>(end - started_).count();
}

}  // namespace skorrel::explore
