/*
 * Cuts the bytes read from a pipe into lines. What a read brings beyond the current line stays in
 * buffer_ between begin_ and end_, where the next call starts.
 */
#include "tests/skorrel/line_reader.h"

#include <algorithm>

namespace skorrel {

bool LineReader::next_line(std::string& line) {
  line.clear();
  for (;;) {
    if (begin_ == end_) {
      begin_ = 0;
      end_ = pipe_.read(buffer_.data(), buffer_.size());
      // At the end of input, a last line without a line feed still counts as a line.
      if (end_ == 0) return !line.empty();
    }
    const auto first = buffer_.begin() + static_cast<std::ptrdiff_t>(begin_);
    const auto last = buffer_.begin() + static_cast<std::ptrdiff_t>(end_);
    const auto feed = std::find(first, last, '\n');
    const bool found = feed != last;
    const auto stop = found ? feed + 1 : last;
    line.append(first, stop);
    begin_ = static_cast<std::size_t>(stop - buffer_.begin());
    if (found) return true;
  }
}

std::string_view strip_line_end(std::string_view line) {
  if (!line.ends_with('\n')) return line;
  line.remove_suffix(1);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

}  // namespace skorrel
