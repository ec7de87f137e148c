/*
 * Decodes names through the C++ ABI library where the standard library has one, the exception
 * lookup passing its type's name through the same decoder.
 */
#include "platform/demangle.h"

#include <version>  // names the standard library, for the test below
#if defined(__GLIBCXX__) || defined(_LIBCPP_VERSION)
#include <cxxabi.h>
#define SKORREL_HAS_CXXABI 1
#endif

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace skorrel::platform {

std::string demangle(const std::string& name) {
#ifndef SKORREL_HAS_CXXABI
  return name;
#else
  int status = 0;
  // The decoder allocates its result with malloc, so free has to release it, not delete.
  const std::unique_ptr<char, void (*)(void*)> plain(abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status),
                                                     std::free);
  return status == 0 && plain ? std::string(plain.get()) : name;
#endif
}

std::string current_exception_type_name() {
#ifndef SKORREL_HAS_CXXABI
  return "<unknown>";
#else
  // Reads the type without a rethrow, so this works inside catch (...) too.
  const std::type_info* type = abi::__cxa_current_exception_type();
  return type == nullptr ? "<unknown>" : demangle(type->name());
#endif
}

}  // namespace skorrel::platform
