#pragma once
// Lines from a pipe, read through a buffer of its own.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.h"

namespace skorrel {

class LineReader {
 public:
  static constexpr std::size_t BUFFER_SIZE = 8192;

  explicit LineReader(platform::Pipe pipe) : pipe_(std::move(pipe)), buffer_(BUFFER_SIZE) {}

  // The bytes up to and including the next line feed, or up to the end of the stream for a
  // last line without one. False at the end of the stream when no byte was read. Throws
  // platform::OsError when a read fails.
  bool next_line(std::string& line);

 private:
  platform::Pipe pipe_;
  std::vector<char> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

// `line` without its line feed and, only together with it, the carriage return before it.
std::string_view strip_line_end(std::string_view line);

}  // namespace skorrel
