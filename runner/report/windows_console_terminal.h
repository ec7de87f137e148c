#pragma once
// The colour back-end for a Windows console: colours are the console's text attributes,
// set beside the text rather than written into it.

#include <cstdint>
#include <memory>

#include "runner/report/report_output.h"

namespace skorrel {

// The console's bits for a terminfo colour number: its hue (blue 1, green 2, red 4 and
// their sums) plus 8 for the bright colours 8 to 15.
std::uint16_t console_color_bits(unsigned color);

// A text attribute word: the foreground bits plus the background bits shifted left by 4.
std::uint16_t console_attribute(std::uint16_t foreground_bits, std::uint16_t background_bits);

class WindowsConsoleTerminal final : public ColorTerminal {
 public:
  // Keeps the console's current colours as the defaults; white on black when they cannot
  // be read.
  explicit WindowsConsoleTerminal(std::unique_ptr<ReportOutput> out);

  void write(std::string_view bytes) override { out_->write(bytes); }
  void flush() override { out_->flush(); }
  void set_foreground(unsigned color) override;
  void reset() override;

 private:
  void apply(std::uint16_t foreground_bits);

  std::unique_ptr<ReportOutput> out_;
  std::uint16_t default_foreground_ = 7;
  std::uint16_t default_background_ = 0;
  // Only foregrounds are ever set, so the background stays the one found at creation.
  std::uint16_t background_ = 0;
};

// The console back-end over standard output, or nullptr on systems without console
// attributes.
std::unique_ptr<ColorTerminal> make_console_terminal();

}  // namespace skorrel
