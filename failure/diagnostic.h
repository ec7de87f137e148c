#pragma once
// The diagnostic form of a value in check messages: numbers in decimal, booleans as words,
// texts in quoted form.

#include <concepts>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>

#include "text/quoted.h"

namespace skorrel {

template <class T>
std::string diagnostic(const T& value) {
  if constexpr (std::is_same_v<T, bool>) {
    return value ? "true" : "false";
  } else if constexpr (std::is_integral_v<T>) {
    return std::to_string(value);
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return text::quoted(std::string_view(value));
  } else {
    std::ostringstream out;
    out << value;
    return out.str();
  }
}

}  // namespace skorrel
