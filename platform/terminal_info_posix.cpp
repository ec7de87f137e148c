#include <unistd.h>

#include <array>
#include <mutex>
#include <string>

#include "platform/detail/terminfo_guard.h"
#include "platform/terminal_info.h"

// term.h defines every capability name as a macro; nothing may be included after it.
#include <term.h>

namespace skorrel::platform {
namespace {

// The terminfo library keeps global state (the current terminal, the expansion buffer and
// its caches); every use of it goes through this lock.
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

std::optional<std::string> expand_terminfo(std::string_view format, std::span<const int> params) {
  std::array<int, 9> p{};
  for (std::size_t i = 0; i < params.size() && i < p.size(); ++i) p[i] = params[i];
  // Passing a number where the library expects a string pointer, or letting it divide the
  // smallest int by -1, would end the process.
  if (detail::terminfo_reads_string(format) || detail::terminfo_division_may_trap(format, p)) return std::nullopt;
  const std::string text(format);
  std::lock_guard lock(terminfo_lock());
  // The library reads only as many parameters as the format uses, so passing all nine is
  // always right.
  const char* expanded = tiparm(text.c_str(), p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8]);
  if (expanded == nullptr) return std::nullopt;
  return std::string(expanded);
}

bool has_console_attributes() { return false; }

std::optional<std::uint16_t> console_attributes() { return std::nullopt; }

void set_console_attributes(std::uint16_t) {}

}  // namespace skorrel::platform
