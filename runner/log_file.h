#pragma once
// The `--logfile` file: created (truncated) at the start, one line per result or entry.

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/file_io.h"

namespace skorrel {

class LogFile {
 public:
  // Throws platform::OsError naming the path when the file cannot be created.
  static LogFile create(const std::filesystem::path& path);
  // Writes and flushes; throws platform::OsError.
  void write(std::string_view line);

 private:
  LogFile(platform::FileStream file, std::string path) : file_(std::move(file)), path_(std::move(path)) {}
  platform::FileStream file_;
  std::string path_;
};

}  // namespace skorrel
