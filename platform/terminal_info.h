#pragma once
// What the system knows about colouring the terminal on standard output: compiled terminfo
// descriptions (where the system keeps them), the expansion of their strings (portable), and
// the text attributes of a console window (where the system has one).

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace skorrel::platform {

// A copy of one compiled terminfo description. Nothing of the terminfo library's own state
// stays behind once it is loaded.
struct TerminfoDescription {
  std::string name;
  std::map<std::string, int, std::less<>> numbers;
  std::map<std::string, std::string, std::less<>> strings;
};

// The description of terminal `term`, looked up where the system keeps compiled ones.
// Nothing when it cannot be found or read, when the terminal is generic or a hardcopy one,
// and on systems without terminfo descriptions. Never prints; safe from any thread.
std::optional<TerminfoDescription> load_terminfo(std::string_view term);

// A parameterised terminfo string expanded with up to nine numeric parameters (missing ones
// are 0), as terminfo(5) describes, and without its delays ("$<5>", "$<1.5*>", "$<20/>"):
// the bytes to write to the terminal. Nothing when the string takes a string parameter
// (%s, %l). The same on every system, with no terminfo library; safe from any thread.
std::optional<std::string> expand_terminfo(std::string_view format, std::span<const int> params);

// Whether this system has console text attributes at all (only Windows does).
bool has_console_attributes();

// The text attributes of the console on standard output (foreground in the low four bits,
// background in the next four); nothing when standard output is not a console.
std::optional<std::uint16_t> console_attributes();

// Applies text attributes to the console on standard output; no effect when it is not one.
void set_console_attributes(std::uint16_t attributes);

}  // namespace skorrel::platform
