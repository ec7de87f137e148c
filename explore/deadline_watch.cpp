/*
 * Keeps one background thread asleep until the earliest deadline in a shared list, then ends the
 * children of the trials that are due. Trials enter and leave the list through watch() and
 * unwatch(), and changes to it are made under mutex_. Additions and changed deadlines signal
 * changed_, so that the thread works out its sleep anew.
 */
#include "explore/deadline_watch.h"

#include <algorithm>

namespace skorrel::explore {
namespace {

constexpr std::size_t WATCH_STACK_SIZE = 256 * 1024;

}  // namespace

DeadlineWatch::DeadlineWatch() {
  thread_ = platform::Thread::spawn("deadline_watch", WATCH_STACK_SIZE, [this] { run(); });
}

// Entries still watched are left unstruck; a clean-up already under way is finished before the
// join returns.
DeadlineWatch::~DeadlineWatch() {
  {
    const std::lock_guard lock(mutex_);
    ending_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

std::shared_ptr<DeadlineWatch::Watched> DeadlineWatch::watch(Clock::time_point deadline) {
  auto watched = std::make_shared<Watched>();
  {
    const std::lock_guard lock(mutex_);
    // After end_all() a new trial is due at once, whatever deadline it asked for.
    watched->deadline = all_due_ ? Clock::now() : deadline;
    watched_.push_back(watched);
  }
  changed_.notify_all();
  return watched;
}

// An entry that already struck has left the list, and erasing it again does nothing.
void DeadlineWatch::unwatch(const std::shared_ptr<Watched>& watched) {
  const std::lock_guard lock(mutex_);
  std::erase(watched_, watched);
}

void DeadlineWatch::end_all() {
  {
    const std::lock_guard lock(mutex_);
    all_due_ = true;
    const Clock::time_point now = Clock::now();
    for (const auto& watched : watched_) watched->deadline = std::min(watched->deadline, now);
  }
  changed_.notify_all();
}

void DeadlineWatch::run() {
  std::unique_lock lock(mutex_);
  while (!ending_) {
    const auto now = Clock::now();
    std::vector<std::shared_ptr<Watched>> due;
    std::erase_if(watched_, [&](const std::shared_ptr<Watched>& watched) {
      if (watched->deadline > now) return false;
      due.push_back(watched);
      return true;
    });
    if (!due.empty()) {
      // Ending children waits for them a little: not while the trials wait for the lock.
      lock.unlock();
      for (const auto& watched : due) {
        // Set before the clean-up, so that a trial whose children vanish can tell that the
        // deadline ended them.
        watched->struck = true;
        watched->registry.clean_up();
      }
      lock.lock();
      // The list, the clock and ending_ may have changed while the lock was free, so they are read
      // again before sleeping.
      continue;
    }
    if (watched_.empty()) {
      changed_.wait(lock);
    } else {
      const auto next = std::min_element(watched_.begin(), watched_.end(), [](const auto& a, const auto& b) {
        return a->deadline < b->deadline;
      });
      // A copy: the wait reads its time point again after waking, and by then the trial may
      // have unwatched and freed its entry.
      const Clock::time_point deadline = (*next)->deadline;
      changed_.wait_until(lock, deadline);
    }
  }
}

}  // namespace skorrel::explore
