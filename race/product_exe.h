#pragma once
// The morv executable under test, fixed when this program is built.

#include <string_view>

namespace skorrel {

// Absolute path of the morv executable.
extern const std::string_view PRODUCT_EXE;

}  // namespace skorrel
