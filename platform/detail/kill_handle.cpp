/*
 * Ownership passes by move: the source is left with none, so its own close() later releases
 * nothing.
 */
#include "platform/detail/kill_handle.h"

#include <utility>

namespace skorrel::platform::detail {

KillHandle::KillHandle(KillHandle&& other) noexcept
    : handle_(std::exchange(other.handle_, none)),
      id_(std::exchange(other.id_, 0)),
      tree_(std::exchange(other.tree_, none)) {}

KillHandle& KillHandle::operator=(KillHandle&& other) noexcept {
  if (this != &other) {
    // Releases what this object held before the lines below overwrite it, which would leak it.
    close();
    handle_ = std::exchange(other.handle_, none);
    id_ = std::exchange(other.id_, 0);
    tree_ = std::exchange(other.tree_, none);
  }
  return *this;
}

KillHandle::~KillHandle() { close(); }

}  // namespace skorrel::platform::detail
