#include <chrono>
#include <system_error>
#include <thread>

#include "platform/detail/remove_tree.h"

namespace skorrel::platform::detail {
namespace {

constexpr int REMOVAL_PASSES = 5;

}  // namespace

void remove_tree_in_passes(const std::filesystem::path& path) noexcept {
  // A child that adds a file, or on Windows holds a directory open while listing it, makes
  // one pass fail; a few more passes, a moment apart, usually get the rest.
  for (int pass = 0; pass < REMOVAL_PASSES; ++pass) {
    remove_tree(path);
    std::error_code ignored;
    if (!std::filesystem::exists(path, ignored)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10 << pass));
  }
}

}  // namespace skorrel::platform::detail
