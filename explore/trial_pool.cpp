#include "explore/trial_pool.h"

#include <algorithm>
#include <cstddef>
#include <mutex>
#include <string>
#include <utility>

#include "platform/os_error.h"
#include "platform/thread.h"

namespace skorrel::explore {
namespace {

constexpr std::size_t POOL_STACK_SIZE = 2 * 1024 * 1024;

}  // namespace

TrialPool::TrialPool(unsigned jobs, RunTrial run) : jobs_(std::max(jobs, 1u)), run_(std::move(run)) {
  if (!run_) run_ = [this](const TrialSettings& settings) { return run_trial(settings, watch_); };
}

std::vector<std::optional<TrialResult>> TrialPool::run(const std::vector<TrialSettings>& batch,
                                                       const std::function<void(const TrialResult&)>& ended) {
  std::vector<std::optional<TrialResult>> results(batch.size());
  std::atomic<std::size_t> next{0};
  std::mutex mutex;
  const auto work = [&] {
    for (;;) {
      if (stopped_) return;
      const std::size_t index = next.fetch_add(1);
      if (index >= batch.size()) return;
      TrialResult result = run_(batch[index]);
      const std::lock_guard lock(mutex);
      // A trial that ends after a stop is not counted: its children may have been ended
      // under it by an interrupt's clean-up.
      if (stopped_) return;
      if (ended) ended(result);
      results[index] = std::move(result);
    }
  };
  const std::size_t workers = std::min<std::size_t>(jobs_, batch.size());
  std::vector<platform::Thread> threads;
  for (std::size_t i = 1; i < workers; ++i) {
    try {
      threads.push_back(platform::Thread::spawn("trial_" + std::to_string(i + 1), POOL_STACK_SIZE, work));
    } catch (const platform::OsError&) {
      // Fewer threads still run the batch; this one runs it alone at worst.
      break;
    }
  }
  work();
  for (platform::Thread& thread : threads) thread.join();
  return results;
}

}  // namespace skorrel::explore
