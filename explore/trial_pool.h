#pragma once
// A batch of trials run on a number of threads of this process, their results in the batch's
// order: what a search that decides its next trials from the last ones' outcomes runs.

#include <atomic>
#include <functional>
#include <optional>
#include <vector>

#include "explore/deadline_watch.h"
#include "explore/trial.h"

namespace skorrel::explore {

class TrialPool {
 public:
  // Runs one trial; run_trial by default.
  using RunTrial = std::function<TrialResult(const TrialSettings&)>;

  TrialPool(unsigned jobs, RunTrial run);

  // Runs `batch` on at most `jobs` threads and returns when each trial has ended or was
  // never started: the results in the batch's order, nothing for a trial that the pool's stop
  // kept from starting. `ended` is told of each finished trial, one at a time, as it ends.
  std::vector<std::optional<TrialResult>> run(const std::vector<TrialSettings>& batch,
                                              const std::function<void(const TrialResult&)>& ended = nullptr);

  // No trial of a batch starts any more, now or in later batches; the running ones end.
  void stop() noexcept { stopped_ = true; }
  bool stopped() const noexcept { return stopped_; }

  DeadlineWatch& watch() { return watch_; }

 private:
  unsigned jobs_;
  RunTrial run_;
  DeadlineWatch watch_;
  std::atomic<bool> stopped_{false};
};

}  // namespace skorrel::explore
