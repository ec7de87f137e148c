#include "race/line_reader.h"

#include <cstring>

namespace skorrel {

bool LineReader::next_line(std::string& line) {
  line.clear();
  for (;;) {
    if (begin_ == end_) {
      begin_ = 0;
      end_ = pipe_.read(buffer_.data(), buffer_.size());
      if (end_ == 0) return !line.empty();
    }
    // memchr is vectorised, std::find on chars is not: every byte of the output passes here.
    const char* first = buffer_.data() + begin_;
    const auto* feed = static_cast<const char*>(std::memchr(first, '\n', end_ - begin_));
    const std::size_t taken = feed != nullptr ? static_cast<std::size_t>(feed - first) + 1 : end_ - begin_;
    line.append(first, taken);
    begin_ += taken;
    if (feed != nullptr) return true;
  }
}

std::string_view strip_line_end(std::string_view line) {
  if (!line.ends_with('\n')) return line;
  line.remove_suffix(1);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

}  // namespace skorrel
