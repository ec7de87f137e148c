#include <unistd.h>

#include <mutex>
#include <string>

#include "platform/terminal_info.h"

// term.h defines every capability name as a macro; nothing may be included after it.
#include <term.h>

namespace skorrel::platform {
namespace {

// The terminfo library keeps global state (the current terminal); every use of it goes
// through this lock. Only descriptions are read through it: expansion is our own
// (terminfo_expand.cpp).
std::mutex& terminfo_lock() {
  static std::mutex lock;
  return lock;
}

// setupterm's success status (curses.h calls it OK; that header is not needed here).
constexpr int SETUP_OK = 0;

// tigetstr's answer for a name that is not a string capability.
char* const NOT_A_STRING = reinterpret_cast<char*>(-1);

// Copies what the current terminal's description holds.
TerminfoDescription copy_current(std::string_view term) {
  TerminfoDescription description;
  description.name = std::string(term);
  for (std::size_t i = 0; numnames[i] != nullptr; ++i) {
    const int value = tigetnum(numnames[i]);
    if (value >= 0) description.numbers.emplace(numnames[i], value);
  }
  for (std::size_t i = 0; strnames[i] != nullptr; ++i) {
    const char* value = tigetstr(strnames[i]);
    if (value != nullptr && value != NOT_A_STRING) description.strings.emplace(strnames[i], value);
  }
  return description;
}

}  // namespace

std::optional<TerminfoDescription> load_terminfo(std::string_view term) {
  // Terminal names hold no path separators; the library must not be sent looking elsewhere.
  if (term.empty() || term.find_first_of(std::string_view("\0/\\", 3)) != std::string_view::npos) {
    return std::nullopt;
  }
  const std::string name(term);
  std::lock_guard lock(terminfo_lock());
  // setupterm makes the new terminal current; put back whatever was current before and free
  // ours, so the library is left as we found it.
  TERMINAL* const previous = cur_term;
  int error = 0;
  const int status = setupterm(name.c_str(), STDOUT_FILENO, &error);
  std::optional<TerminfoDescription> description;
  if (status == SETUP_OK && cur_term != nullptr) description = copy_current(term);
  TERMINAL* const ours = cur_term;
  if (ours != previous) {
    set_curterm(previous);
    del_curterm(ours);
  }
  return description;
}

bool has_console_attributes() { return false; }

std::optional<std::uint16_t> console_attributes() { return std::nullopt; }

void set_console_attributes(std::uint16_t) {}

}  // namespace skorrel::platform
