#pragma once
// The process's command-line arguments as UTF-8 text.

#include <string>
#include <vector>

namespace skorrel::platform {

// The arguments, the program name first. POSIX: argv as given. Windows: the process's own
// UTF-16 command line split by the C runtime's rules and converted to UTF-8 (argv there is
// in the ANSI code page and loses what that cannot show).
std::vector<std::string> process_arguments(int argc, char** argv);

}  // namespace skorrel::platform
