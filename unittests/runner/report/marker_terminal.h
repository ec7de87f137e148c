#pragma once
// A colour terminal for golden tests of the human reports: colours appear in its text as
// markers, "<2>" for foreground 2 and "</>" for a reset.

#include <string>
#include <string_view>

#include "runner/report/report_output.h"

namespace skorrel::testing {

class MarkerTerminal final : public ColorTerminal {
 public:
  void write(std::string_view bytes) override {
    // A second write before a flush means a piece went out unflushed.
    if (pending_) ++unflushed_pieces_;
    text_ += bytes;
    pending_ = true;
  }
  void flush() override { pending_ = false; }
  void set_foreground(unsigned color) override { text_ += "<" + std::to_string(color) + ">"; }
  void reset() override { text_ += "</>"; }

  const std::string& text() const { return text_; }
  // Whether every piece was flushed before the next one and the last one was too.
  bool flushed_every_piece() const { return unflushed_pieces_ == 0 && !pending_; }

 private:
  std::string text_;
  bool pending_ = false;
  int unflushed_pieces_ = 0;
};

// `marked` with its markers replaced: "<n>" by `set(n)` and "</>" by `reset`.
template <typename SetForeground>
std::string replace_markers(std::string_view marked, SetForeground set, const std::string& reset) {
  std::string text;
  std::size_t at = 0;
  while (at < marked.size()) {
    if (marked.substr(at, 3) == "</>") {
      text += reset;
      at += 3;
      continue;
    }
    if (marked[at] == '<') {
      const std::size_t close = marked.find('>', at);
      const std::string_view number = marked.substr(at + 1, close - at - 1);
      if (close != std::string_view::npos && !number.empty() &&
          number.find_first_not_of("0123456789") == std::string_view::npos) {
        text += set(static_cast<unsigned>(std::stoul(std::string(number))));
        at = close + 1;
        continue;
      }
    }
    text += marked[at];
    ++at;
  }
  return text;
}

}  // namespace skorrel::testing
