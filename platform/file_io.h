#pragma once
// Whole-file reads and writes, and directory creation, with OsError on failure.

#include <filesystem>
#include <string>
#include <string_view>

namespace skorrel::platform {

// The file's bytes. Throws OsError (naming the path) when it cannot be opened or read.
std::string read_file(const std::filesystem::path& path);

// Creates or truncates the file and writes `bytes`. Throws OsError on failure.
void write_file(const std::filesystem::path& path, std::string_view bytes);

// Creates the directory and its missing parents; an existing directory is not an error.
void create_dir_all(const std::filesystem::path& path);

}  // namespace skorrel::platform
