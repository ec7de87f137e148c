#pragma once
// Checks of parameterised terminfo strings before the terminfo library expands them. The
// library trusts its strings; a description (compiled files anyone can point TERMINFO at)
// can make it crash the process. Both checks read a string the way the library does.

#include <span>
#include <string_view>

namespace skorrel::platform::detail {

// Whether the library would take a parameter for a string (a %s or %l conversion anywhere
// in the string), reading a pointer where the caller passed a number.
bool terminfo_reads_string(std::string_view format);

// Whether expanding `format` with `params` (missing ones are 0) could divide the smallest
// int by -1 (%/ or %m), which the library computes in plain int arithmetic: a hardware trap
// that ends the process. Follows the expansion as the library does (the stack, the
// variables, %i, the conditionals) and answers yes when it cannot tell, as for the
// library's static variables, which outlive one expansion.
bool terminfo_division_may_trap(std::string_view format, std::span<const int> params);

}  // namespace skorrel::platform::detail
