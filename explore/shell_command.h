#pragma once
// A command line for the user to paste into a shell: a program, its arguments and one
// variable set for that command alone, written for the shell of the system at hand.

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace skorrel::explore {

enum class Shell {
  posix,       // sh, bash, zsh: VAR=value program args
  powershell,  // Windows PowerShell 5.1 and PowerShell 7
};

// The shell a user of this system has: PowerShell on Windows, a POSIX shell elsewhere.
#ifdef _WIN32
inline constexpr Shell NATIVE_SHELL = Shell::powershell;
#else
inline constexpr Shell NATIVE_SHELL = Shell::posix;
#endif

struct ShellCommand {
  std::optional<std::pair<std::string, std::string>> variable;  // name (a plain identifier), value
  std::vector<std::string> words;                               // the program, then its arguments
};

// A word for a POSIX shell: as it is when it needs no quoting, else in single quotes.
std::string posix_word(const std::string& word);
// A word for PowerShell: as it is when it is a plain word, else in single quotes, inside
// which nothing is expanded and only a quote (any of the four PowerShell takes) is doubled.
std::string powershell_word(const std::string& word);
// A PowerShell string in single quotes, always: what an expression (the value of an
// assignment) needs, where a bare word would be run as a command.
std::string powershell_string(const std::string& word);

// One line that runs the command in `shell`. PowerShell has no prefix that sets a variable
// for one command: the line keeps the variable's value, sets it, runs the program and puts
// the value back (a variable that was not set is removed again), even when the program fails.
std::string shell_line(const ShellCommand& command, Shell shell = NATIVE_SHELL);

}  // namespace skorrel::explore
