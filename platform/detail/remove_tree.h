#pragma once
// Best-effort removal of a directory tree, for TempDir's release.

#include <filesystem>

namespace skorrel::platform::detail {

// Removes `path` and everything below it as far as possible: an entry that cannot go (held
// open by a child, or added by one meanwhile) does not stop the rest. Reports nothing.
void remove_tree(const std::filesystem::path& path) noexcept;

}  // namespace skorrel::platform::detail
