/*
 * Uses the error_code overload of remove_all, so that a failed removal throws no filesystem_error
 * out of a noexcept function.
 */
#include <system_error>

#include "platform/detail/remove_tree.h"

namespace skorrel::platform::detail {

void remove_tree(const std::filesystem::path& path) noexcept {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

}  // namespace skorrel::platform::detail
