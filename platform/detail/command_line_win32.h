#pragma once
// The command line and environment block of a Windows child process. Windows-only; included
// by *_win32.cpp files and their tests.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace skorrel::platform::detail {

// One argument quoted so that the C runtime's parser (CommandLineToArgvW) gives it back
// unchanged: quotes only where needed, backslashes doubled only before a quote.
void append_quoted_argument(std::wstring& line, std::wstring_view argument);

// The whole command line: the program (quoted when it holds a space or tab or is empty; it
// may not hold a double quote, which the parser's rule for the program name cannot carry)
// and the arguments. Nothing when the program name holds a double quote.
std::optional<std::wstring> make_command_line(std::wstring_view program, const std::vector<std::wstring>& args);

// Environment entries ("NAME=VALUE") with `remove` taken out and `set` applied in order, names
// compared without regard to case as Windows does, sorted by name the same way (the order
// Windows keeps an environment block in).
std::vector<std::wstring> apply_environment(std::vector<std::wstring> entries, const std::vector<std::wstring>& remove,
                                            const std::vector<std::pair<std::wstring, std::wstring>>& set);

// Entries joined into a CreateProcessW environment block: each one NUL-terminated, one more
// NUL at the end.
std::wstring environment_block(const std::vector<std::wstring>& entries);

}  // namespace skorrel::platform::detail
