#pragma once
// Terminal descriptions for coloured reports: what a terminal can do and the bytes that do
// it, from a compiled terminfo entry or from the built-in description of mintty.

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace skorrel {

// One terminal's capabilities, by their terminfo names ("colors", "setaf", "sgr0", ...).
class TerminalDescription {
 public:
  virtual ~TerminalDescription() = default;
  virtual std::string_view name() const = 0;
  // A numeric capability, or nothing when the description lacks it.
  virtual std::optional<int> number(std::string_view capability) const = 0;
  virtual bool has_string(std::string_view capability) const = 0;
  // A string capability expanded with numeric parameters (missing ones are 0); nothing when
  // the description lacks it or it cannot be expanded.
  virtual std::optional<std::string> expand(std::string_view capability, std::span<const int> params = {}) const = 0;
};

// The description compiled for terminal `term`, or nullptr when none can be found or read.
std::unique_ptr<TerminalDescription> load_compiled_description(std::string_view term);

// The description used for mintty, whose terminal name the system may not know: "cygwin",
// eight colours, setaf, setab, sgr0 and bold.
std::unique_ptr<TerminalDescription> builtin_cygwin_description();

// The description for the process's terminal, from the values of TERM (nothing when unset)
// and MSYSCON: the compiled one that TERM names, else the built-in one when TERM is set and
// MSYSCON is "mintty.exe", else nullptr.
std::unique_ptr<TerminalDescription> find_terminal_description(std::optional<std::string_view> term,
                                                               std::optional<std::string_view> msyscon);

}  // namespace skorrel
