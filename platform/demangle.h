#pragma once
// C++ names as a reader writes them: mangled symbols decoded, and the type of the exception
// in flight.

#include <string>

namespace skorrel::platform {

// `name` demangled; unchanged when it is no mangled name or the standard library cannot
// demangle (the Microsoft library exposes no demangler).
std::string demangle(const std::string& name);

// The demangled type of the exception being handled on the calling thread; "<unknown>"
// when there is none or the standard library does not tell it (the Microsoft library).
std::string current_exception_type_name();

}  // namespace skorrel::platform
