/*
 * Fixes PRODUCT_EXE at compile time from the SKORREL_PRODUCT_EXE macro.
 */
#include "tests/skorrel/product_exe.h"

namespace skorrel {

const std::string_view PRODUCT_EXE = SKORREL_PRODUCT_EXE;

}  // namespace skorrel
