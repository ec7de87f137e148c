#pragma once
// Whole-file reads and writes, files written as a stream, and directory creation, with
// OsError on failure; paths to and from the UTF-8 of the command line and of messages.

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace skorrel::platform {

// A path given as UTF-8, as the command line and the environment give every text here,
// whatever the system's narrow encoding is (on Windows, an ANSI code page).
std::filesystem::path path_from_utf8(std::string_view text);
// The path as UTF-8, for messages and records.
std::string path_to_utf8(const std::filesystem::path& path);

struct FileCloser {
  void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};
using FileStream = std::unique_ptr<std::FILE, FileCloser>;

// Creates or truncates the file for writing, by the path's own characters on every system.
// Throws OsError: "<operation>: <the system's description>".
FileStream create_file_stream(const std::filesystem::path& path, std::string_view operation);

// The file's bytes. Throws OsError (naming the path) when it cannot be opened or read.
std::string read_file(const std::filesystem::path& path);

// Creates or truncates the file and writes `bytes`. Throws OsError on failure.
void write_file(const std::filesystem::path& path, std::string_view bytes);

// Creates the directory and its missing parents; an existing directory is not an error.
void create_dir_all(const std::filesystem::path& path);

}  // namespace skorrel::platform
