/*
 * Colours console text by changing the console's attribute word between writes. The constructor
 * reads the current colours as defaults. Both set_foreground and reset go through apply, which
 * flushes the wrapped output and then sets foreground and background together.
 */
#include "runner/report/windows_console_terminal.h"

#include <array>

#include "platform/terminal_info.h"

namespace skorrel {

std::uint16_t console_color_bits(unsigned color) {
  // terminfo numbers hues red-green-blue from the low bit, the console blue-green-red.
  static constexpr std::array<std::uint16_t, 8> HUES = {0, 4, 2, 6, 1, 5, 3, 7};
  // Red, 1, maps to 4; its bright form 9 has the same hue (9 % 8 = 1) and becomes 4 | 8 = 12.
  const std::uint16_t hue = HUES[color % 8];
  return color >= 8 ? static_cast<std::uint16_t>(hue | 8) : hue;
}

std::uint16_t console_attribute(std::uint16_t foreground_bits, std::uint16_t background_bits) {
  // Foreground 7 on background 1 gives 0x17; the masks keep stray high bits of one colour out of
  // the other.
  return static_cast<std::uint16_t>((foreground_bits & 0xF) | ((background_bits & 0xF) << 4));
}

WindowsConsoleTerminal::WindowsConsoleTerminal(std::unique_ptr<ReportOutput> out) : out_(std::move(out)) {
  if (const auto attributes = platform::console_attributes()) {
    default_foreground_ = static_cast<std::uint16_t>(*attributes & 0xF);
    default_background_ = static_cast<std::uint16_t>((*attributes >> 4) & 0xF);
  }
  background_ = default_background_;
}

void WindowsConsoleTerminal::set_foreground(unsigned color) { apply(console_color_bits(color)); }

void WindowsConsoleTerminal::reset() {
  background_ = default_background_;
  apply(default_foreground_);
}

void WindowsConsoleTerminal::apply(std::uint16_t foreground_bits) {
  // The attribute applies to text written after it, so what is pending goes out first.
  out_->flush();
  platform::set_console_attributes(console_attribute(foreground_bits, background_));
}

std::unique_ptr<ColorTerminal> make_console_terminal() {
  if (!platform::has_console_attributes()) return nullptr;
  return std::make_unique<WindowsConsoleTerminal>(std::make_unique<StdoutOutput>());
}

}  // namespace skorrel
