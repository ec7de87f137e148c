#pragma once
// Stack traces of the calling thread, resolved to functions and source lines where the
// debugging information allows.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace skorrel::platform {

struct StackFrame {
  std::uintptr_t address = 0;
  std::string function;  // demangled; empty when unknown
  std::string file;      // empty when unknown
  unsigned line = 0;
};

// The calling thread's frames, innermost first, leaving out this function's own frame.
std::vector<StackFrame> capture_stack();

}  // namespace skorrel::platform
