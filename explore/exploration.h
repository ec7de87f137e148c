#pragma once
// The run of an exploration: trials on `--jobs` threads of this process until the planned
// number, the duration or the first violation (with --until-violation) is reached, or an
// interrupt stops them.

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "explore/deadline_watch.h"
#include "explore/options.h"
#include "explore/progress.h"
#include "explore/schedule.h"
#include "explore/trial.h"

namespace skorrel::explore {

// Why a run ended: every trial of its slice done, its --duration passed, a violation under
// --until-violation, an interrupt, or stopped for a run whose output no one reads any more
// or whose record cannot be written.
enum class RunEnd { done, duration, until_violation, interrupted, stopped };

inline constexpr std::array<RunEnd, 5> ALL_RUN_ENDS{RunEnd::done, RunEnd::duration, RunEnd::until_violation,
                                                    RunEnd::interrupted, RunEnd::stopped};

// "done", "duration", "until_violation", "interrupted", "stopped": as a record's closing line
// says it.
std::string_view run_end_name(RunEnd end) noexcept;
std::optional<RunEnd> run_end_named(std::string_view name) noexcept;

class Exploration {
 public:
  using Clock = std::chrono::steady_clock;
  // Called with each finished trial, under the exploration's lock, in the order they end.
  using OnResult = std::function<void(const TrialResult&)>;

  Exploration(const Options& options, const Schedule& schedule, OnResult on_result);

  // Asked between progress redraws whether the exploration is still wanted: false gives it
  // up (see abandon).
  using StillWanted = std::function<bool()>;

  // Runs the trials and returns when every worker has ended; redraws `progress` meanwhile.
  void run(ProgressLine& progress, const StillWanted& still_wanted = {});

  // No trial starts any more; the running ones end as usual and are counted.
  void stop() noexcept { stop_ = true; }

  // From an interrupt's clean-up: no trial starts any more, and trials that end from now on
  // are not counted (their children are being ended under them).
  void stop_for_interrupt();

  // As on an interrupt, and the running trials' children are ended at once, as by their
  // deadlines: for a run whose results nobody can read any more. The trials still end
  // themselves, removing their homes.
  void abandon();
  bool abandoned() const;

  // The finished trials, in trial order.
  std::vector<TrialResult> results() const;
  bool interrupted() const;
  double elapsed_s() const;
  // Why the run ended, once run() has returned or an interrupt has stopped it: `done` when
  // every trial of the slice was counted, however it was stopped after.
  RunEnd end() const;

 private:
  void work();
  bool should_stop() const;
  Progress progress_locked() const;

  const Options& options_;
  const Schedule& schedule_;
  OnResult on_result_;
  DeadlineWatch watch_;
  Clock::time_point started_{};
  std::atomic<std::uint64_t> next_trial_{1};
  std::atomic<bool> stop_{false};

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<TrialResult> results_;
  std::uint64_t violations_ = 0;
  std::uint64_t failed_ = 0;
  unsigned running_workers_ = 0;
  bool interrupted_ = false;
  bool abandoned_ = false;
  bool stopped_at_violation_ = false;
  std::optional<Clock::time_point> ended_;
};

}  // namespace skorrel::explore
