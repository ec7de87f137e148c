#pragma once
// A check of parameterised terminfo strings before the terminfo library expands them.

#include <span>
#include <string_view>

namespace skorrel::platform::detail {

// Whether expanding `format` with `params` (missing ones are 0) could divide the smallest
// int by -1 (%/ or %m), which the terminfo library computes in plain int arithmetic: a
// hardware trap that ends the process. Follows the expansion as the library does (the
// stack, the variables, %i, the conditionals) and answers yes when it cannot tell, as for
// the library's static variables, which outlive one expansion.
bool terminfo_division_may_trap(std::string_view format, std::span<const int> params);

}  // namespace skorrel::platform::detail
