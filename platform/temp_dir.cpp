#include "platform/temp_dir.h"

#include <utility>

#include "platform/detail/remove_tree.h"

namespace skorrel::platform {

TempDir::TempDir(TempDir&& other) noexcept : path_(std::exchange(other.path_, {})) {}

TempDir& TempDir::operator=(TempDir&& other) noexcept {
  if (this != &other) {
    remove();
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

TempDir::~TempDir() { remove(); }

void TempDir::remove() noexcept {
  if (path_.empty()) return;
  // Removal is best effort: a file still open elsewhere must not turn a release into a
  // failure.
  detail::remove_tree_in_passes(path_);
  path_.clear();
}

}  // namespace skorrel::platform
