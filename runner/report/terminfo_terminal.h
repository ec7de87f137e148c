#pragma once
// The colour back-end for terminals with a description: colours are the description's own
// control strings, written into the output it wraps.

#include <memory>

#include "runner/report/report_output.h"
#include "runner/report/terminal_description.h"

namespace skorrel {

class TerminfoTerminal final : public ColorTerminal {
 public:
  TerminfoTerminal(std::unique_ptr<TerminalDescription> description, std::unique_ptr<ReportOutput> out);

  void write(std::string_view bytes) override { out_->write(bytes); }
  void flush() override { out_->flush(); }
  // Writes "setaf" for the colour, or for its dark form (8 to 15 become 0 to 7) when the
  // terminal has too few colours; nothing when it has too few for that either.
  void set_foreground(unsigned color) override;
  // Writes the first present of "sgr0", "sgr" and "op"; nothing when none is.
  void reset() override;

  // "colors" when the description can set both foreground and background, else 0.
  unsigned color_count() const { return color_count_; }
  const TerminalDescription& description() const { return *description_; }

 private:
  std::unique_ptr<TerminalDescription> description_;
  std::unique_ptr<ReportOutput> out_;
  unsigned color_count_ = 0;
};

}  // namespace skorrel
