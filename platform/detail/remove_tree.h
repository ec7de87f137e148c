#pragma once
// Best-effort removal of a directory tree, for TempDir's release and an interrupted run's
// clean-up.

#include <filesystem>

namespace skorrel::platform::detail {

// Removes `path` and everything below it as far as possible: an entry that cannot go (held
// open by a child, or added by one meanwhile) does not stop the rest. Reports nothing.
void remove_tree(const std::filesystem::path& path) noexcept;

// remove_tree, repeated a few times a moment apart while the directory still stands: a
// child still running below it can make one pass fail. Whatever stands after them stays.
void remove_tree_in_passes(const std::filesystem::path& path) noexcept;

}  // namespace skorrel::platform::detail
