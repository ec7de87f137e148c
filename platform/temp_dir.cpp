#include "platform/temp_dir.h"

#include <chrono>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/detail/remove_tree.h"

namespace skorrel::platform {
namespace {

constexpr int REMOVAL_PASSES = 5;

}  // namespace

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
  // failure. A child still running below the directory can make one pass fail (it adds a
  // file, or on Windows holds a directory open while listing it); a few more passes, a
  // moment apart, usually get the rest. Whatever still stands after them stays.
  for (int pass = 0; pass < REMOVAL_PASSES; ++pass) {
    detail::remove_tree(path_);
    std::error_code ignored;
    if (!std::filesystem::exists(path_, ignored)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10 << pass));
  }
  path_.clear();
}

}  // namespace skorrel::platform
