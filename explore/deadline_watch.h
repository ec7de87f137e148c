#pragma once
// The hard deadline of each running trial: once it passes, the product children the trial
// still holds are ended (through the trial's own clean-up registry), so that a hung child
// makes a failed trial instead of a hung exploration.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/cleanup_registry.h"
#include "platform/thread.h"

namespace skorrel::explore {

class DeadlineWatch {
 public:
  using Clock = std::chrono::steady_clock;

  // What one trial is watched by: its children's registry (inside the process's, so that an
  // interrupt ends them too) and whether the deadline struck.
  struct Watched {
    Clock::time_point deadline;
    platform::CleanupRegistry registry{platform::CleanupRegistry::AfterCleanUp::let_callers_on,
                                       &platform::CleanupRegistry::process()};
    std::atomic<bool> struck{false};
  };

  DeadlineWatch();
  ~DeadlineWatch();
  DeadlineWatch(const DeadlineWatch&) = delete;
  DeadlineWatch& operator=(const DeadlineWatch&) = delete;

  // Watches a trial until `unwatch`.
  std::shared_ptr<Watched> watch(Clock::time_point deadline);
  void unwatch(const std::shared_ptr<Watched>& watched);

  // Ends the children of every trial watched now or from now on, as a passed deadline
  // would: for an exploration that is given up.
  void end_all();

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::shared_ptr<Watched>> watched_;
  bool ending_ = false;
  bool all_due_ = false;
  platform::Thread thread_;
};

}  // namespace skorrel::explore
