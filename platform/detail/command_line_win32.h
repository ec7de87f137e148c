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

// Whether `program` names a batch file (.bat or .cmd, in any case), which only cmd.exe can
// run. Trailing dots and spaces do not count: Windows drops them from a file name, so that
// "run.cmd. " opens run.cmd.
bool is_batch_file(std::wstring_view program);

// The command line on which `interpreter` (the path of cmd.exe) runs the batch file `script`
// with `args`, such that the script's path and every argument survive cmd.exe's parse of the
// line unchanged and none of them can start anything else: each argument reaches the script
// as one parameter (%1, %~1, %*) that a program it passes them on to reads back. Nothing when
// the script's path or an argument holds a double quote or a line break, which no quoting
// carries through cmd.exe.
std::optional<std::wstring> make_batch_command_line(std::wstring_view interpreter, std::wstring_view script,
                                                    const std::vector<std::wstring>& args);

// Environment entries ("NAME=VALUE") with `remove` taken out and `set` applied in order, names
// compared without regard to case as Windows does, sorted by name the same way (the order
// Windows keeps an environment block in).
std::vector<std::wstring> apply_environment(std::vector<std::wstring> entries, const std::vector<std::wstring>& remove,
                                            const std::vector<std::pair<std::wstring, std::wstring>>& set);

// Entries joined into a CreateProcessW environment block: each one NUL-terminated, one more
// NUL at the end.
std::wstring environment_block(const std::vector<std::wstring>& entries);

}  // namespace skorrel::platform::detail
