#pragma once
// --record: one JSON object per trial, one per line (JSON lines), written as trials end.

#include <filesystem>
#include <fstream>
#include <string>

#include "explore/trial.h"

namespace skorrel::explore {

// The trial as one line of JSON, ending in a line feed. Times are milliseconds since the
// trial began, on the monotonic clock; null for a step that did not happen.
std::string record_line(const TrialResult& result);

class RecordFile {
 public:
  // Creates or empties the file. Throws std::runtime_error naming it and the system's error.
  explicit RecordFile(const std::filesystem::path& path);
  // Writes and flushes one line, so that an interrupted run keeps every finished trial.
  // Throws std::runtime_error.
  void write(const TrialResult& result);

 private:
  std::filesystem::path path_;
  std::ofstream out_;
};

}  // namespace skorrel::explore
