#pragma once
// The process's command-line arguments as UTF-8 text.

#include <string>
#include <vector>

namespace skorrel::platform {

// The arguments, the program name first. POSIX: argv as given. Windows: the process's own
// UTF-16 command line split by the C runtime's rules and converted to UTF-8 (argv there is
// in the ANSI code page and loses what that cannot show).
std::vector<std::string> process_arguments(int argc, char** argv);

// The running program as a command that starts it again, given its first argument. POSIX: the
// argument as given, as the user typed it. Windows: the program file's full path, since a
// shell there finds no program in the current folder by its bare name, and the name a
// program was started by may be any.
std::string program_command(const std::string& first_argument);

}  // namespace skorrel::platform
