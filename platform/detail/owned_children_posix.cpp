/*
 * Guards the list and its flag with mutex_ alone; holding the gate around a spawn or a sweep is
 * left to the callers.
 */
#include "platform/detail/owned_children_posix.h"

#include <algorithm>

namespace skorrel::platform::detail {

OwnedChildren& OwnedChildren::get() {
  static OwnedChildren* const owned = new OwnedChildren();
  return *owned;
}

void OwnedChildren::add(pid_t pid) {
  const std::lock_guard lock(mutex_);
  pids_.push_back(pid);
  // Stays set even when remove() empties the list.
  any_added_ = true;
}

void OwnedChildren::remove(pid_t pid) noexcept {
  const std::lock_guard lock(mutex_);
  const auto found = std::find(pids_.begin(), pids_.end(), pid);
  // Erases one entry only: with 7 listed twice, one removal leaves owns(7) true.
  if (found != pids_.end()) pids_.erase(found);
}

bool OwnedChildren::owns(pid_t pid) const {
  const std::lock_guard lock(mutex_);
  return std::find(pids_.begin(), pids_.end(), pid) != pids_.end();
}

bool OwnedChildren::any_added() const {
  const std::lock_guard lock(mutex_);
  return any_added_;
}

}  // namespace skorrel::platform::detail
