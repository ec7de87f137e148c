/*
 * Turns colour requests into control strings from a terminal description and writes them into the
 * wrapped output, in line with the text. The constructor settles how many colours are usable.
 * After that, set_foreground and reset expand a capability on demand and write nothing when there
 * is no expansion.
 */
#include "runner/report/terminfo_terminal.h"

#include <array>

namespace skorrel {

TerminfoTerminal::TerminfoTerminal(std::unique_ptr<TerminalDescription> description,
                                     std::unique_ptr<ReportOutput> out)
    : description_(std::move(description)), out_(std::move(out)) {
  // A terminal that lacks either string counts as having no colours, so set_foreground writes
  // nothing.
  if (description_->has_string("setaf") && description_->has_string("setab")) {
    const int colors = description_->number("colors").value_or(0);
    color_count_ = colors > 0 ? static_cast<unsigned>(colors) : 0;
  }
}

void TerminfoTerminal::set_foreground(unsigned color) {
  // With 8 colours, 9 becomes 1; with 16 it stays 9.
  if (color >= color_count_ && color >= 8 && color <= 15) color -= 8;
  if (color_count_ <= color) return;
  const std::array<int, 1> params = {static_cast<int>(color)};
  if (const auto text = description_->expand("setaf", params)) out_->write(*text);
}

void TerminfoTerminal::reset() {
  // sgr takes nine attribute switches; all of them off is a reset.
  static constexpr std::array<int, 9> ALL_OFF{};
  std::optional<std::string> text;
  if (description_->has_string("sgr0")) {
    text = description_->expand("sgr0");
  } else if (description_->has_string("sgr")) {
    text = description_->expand("sgr", ALL_OFF);
  } else if (description_->has_string("op")) {
    text = description_->expand("op");
  }
  if (text) out_->write(*text);
}

}  // namespace skorrel
