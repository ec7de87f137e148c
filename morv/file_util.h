#pragma once
// Whole-file reads and writes. Failures throw std::filesystem::filesystem_error, which
// names the operation and the path and carries the system's description of the error.

#include <filesystem>
#include <string>
#include <string_view>

namespace morv {

std::string read_file(const std::filesystem::path& path);

// Creates or truncates `path` and writes `bytes`.
void write_file(const std::filesystem::path& path, std::string_view bytes);

// Writes `bytes` to a new file in `temp_dir` (which must be on the same file system), then
// renames it to `target`: readers see either no file or the whole text, never a part.
// The temporary file is removed when anything fails.
void write_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                           const std::filesystem::path& temp_dir);

}  // namespace morv
