#pragma once
// The live progress line on standard error: trials done of planned, trials per second,
// violations so far and the time left, redrawn in place. Drawn only on a terminal.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace skorrel::explore {

struct Progress {
  std::uint64_t done = 0;
  std::uint64_t planned = 0;
  std::uint64_t violations = 0;
  std::uint64_t failed = 0;
  double elapsed_s = 0;
  std::optional<double> duration_s;  // --duration
};

// The line's text, without the terminal's control sequences.
std::string progress_text(const Progress& progress);

class ProgressLine {
 public:
  // Draws nothing unless `enabled` (standard error is a terminal and --quiet is not given).
  explicit ProgressLine(bool enabled) : enabled_(enabled) {}
  void draw(const Progress& progress);
  // Another state of the run in the same place: "explaining trial 12: run 3 of 20".
  void draw(const std::string& text);
  // Erases the line, so that what follows starts on a clean one.
  void clear();

 private:
  bool enabled_;
  std::size_t drawn_width_ = 0;
};

}  // namespace skorrel::explore
