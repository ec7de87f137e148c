#pragma once
// A lock around a value that remembers when a holder failed while holding it: the value
// may be half-changed then, so every later take fails instead of handing it out.

#include <exception>
#include <mutex>
#include <source_location>
#include <utility>

#include "failure/panic.h"

namespace skorrel {

template <class T>
class PoisonLock {
 public:
  // Access to the value while the lock is held. A guard released while an exception
  // leaves the held section (a panic included) poisons the lock.
  class Guard {
   public:
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() {
      if (std::uncaught_exceptions() > exceptions_on_entry_) owner_.poisoned_ = true;
    }
    T& operator*() noexcept { return owner_.value_; }
    T* operator->() noexcept { return &owner_.value_; }

   private:
    friend class PoisonLock;
    explicit Guard(PoisonLock& owner, std::unique_lock<std::mutex> held) noexcept
        : owner_(owner), held_(std::move(held)), exceptions_on_entry_(std::uncaught_exceptions()) {}
    PoisonLock& owner_;
    std::unique_lock<std::mutex> held_;
    int exceptions_on_entry_;
  };

  PoisonLock() = default;
  explicit PoisonLock(T value) : value_(std::move(value)) {}
  PoisonLock(const PoisonLock&) = delete;
  PoisonLock& operator=(const PoisonLock&) = delete;

  // Takes the lock, or stops the calling thread when an earlier holder failed.
  Guard take(std::source_location where = std::source_location::current()) {
    std::unique_lock<std::mutex> held(mutex_);
    if (poisoned_) {
      held.unlock();
      panic_unexpected_error("the lock is poisoned: an earlier holder failed while holding it", where);
    }
    return Guard(*this, std::move(held));
  }

  bool is_poisoned() {
    std::lock_guard<std::mutex> held(mutex_);
    return poisoned_;
  }

 private:
  std::mutex mutex_;
  bool poisoned_ = false;  // guarded by mutex_
  T value_;                // guarded by mutex_
};

}  // namespace skorrel
