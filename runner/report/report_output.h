#pragma once
// Where report writers put their text: plain standard output, a colour-capable terminal,
// or a string (for tests).

#include <memory>
#include <string>
#include <string_view>

namespace skorrel {

class ColorTerminal;

// Write and flush throw platform::OsError on failure.
class ReportOutput {
 public:
  virtual ~ReportOutput() = default;
  virtual void write(std::string_view bytes) = 0;
  virtual void flush() = 0;
  // The colour back-end when this output is one, else nullptr.
  virtual ColorTerminal* terminal() { return nullptr; }
};

// Colour numbers follow the terminfo numbering: 0 black, 1 red, 2 green, 3 yellow, 4 blue,
// 5 magenta, 6 cyan, 7 white; 8 to 15 the bright forms.
class ColorTerminal : public ReportOutput {
 public:
  virtual void set_foreground(unsigned color) = 0;
  virtual void reset() = 0;
  ColorTerminal* terminal() override { return this; }
};

namespace color {
inline constexpr unsigned RED = 1;
inline constexpr unsigned GREEN = 2;
inline constexpr unsigned YELLOW = 3;
inline constexpr unsigned CYAN = 6;
}  // namespace color

// The process's standard output, written without buffering.
class StdoutOutput final : public ReportOutput {
 public:
  void write(std::string_view bytes) override;
  void flush() override {}
};

// Collects everything in memory.
class StringOutput final : public ReportOutput {
 public:
  void write(std::string_view bytes) override { text_.append(bytes); }
  void flush() override {}
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

}  // namespace skorrel
