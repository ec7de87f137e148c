#pragma once
// File name patterns in a program's arguments, where the shell leaves them to the program.

#include <string>
#include <vector>

namespace skorrel::platform {

// `args` with every argument that holds `*` or `?` in its last part replaced by the names of
// the files it matches in its folder, in name order (no folder below it is searched). POSIX
// shells expand patterns themselves, so there the arguments come back as they are; Windows
// shells do not, so there the program does, as Windows programs do. Throws OsError naming a
// pattern that matches no file.
std::vector<std::string> expand_wildcards(const std::vector<std::string>& args);

}  // namespace skorrel::platform
