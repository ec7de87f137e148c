#include <windows.h>

#include "platform/terminal_info.h"

namespace skorrel::platform {

// Windows keeps no compiled terminfo descriptions; a terminal there is described by the
// built-in description (mintty) or is the console.
std::optional<TerminfoDescription> load_terminfo(std::string_view) { return std::nullopt; }

bool has_console_attributes() { return true; }

std::optional<std::uint16_t> console_attributes() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!::GetConsoleScreenBufferInfo(::GetStdHandle(STD_OUTPUT_HANDLE), &info)) return std::nullopt;
  return static_cast<std::uint16_t>(info.wAttributes & 0xFF);
}

void set_console_attributes(std::uint16_t attributes) {
  // Not a console (a pipe, a file): the call fails and the text goes on uncoloured.
  ::SetConsoleTextAttribute(::GetStdHandle(STD_OUTPUT_HANDLE), attributes);
}

}  // namespace skorrel::platform
