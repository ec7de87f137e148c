/*
 * Builds the value digit by digit, testing the bound before each step, and returns a failure in
 * the result instead of throwing.
 */
#include "text/number.h"

namespace skorrel::text {

ParsedNumber parse_unsigned(std::string_view text, std::uint64_t max, PlusSign plus) {
  if (text.empty()) return {0, NumberError::empty};
  // A lone "+" keeps its sign character as a digit and is refused as one.
  if (plus == PlusSign::allowed && text.size() > 1 && text.front() == '+') text.remove_prefix(1);
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return {0, NumberError::invalid_digit};
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests value * 10 + digit <= max without computing it, so nothing wraps; digit > max comes
    // first to keep the subtraction from wrapping. With max 255 and value 25, digit 5 passes and
    // digit 6 fails, as (255 - 6) / 10 is 24.
    if (digit > max || value > (max - digit) / 10) return {0, NumberError::too_large};
    value = value * 10 + digit;
  }
  return {value, std::nullopt};
}

std::string_view number_error_text(NumberError error) {
  switch (error) {
    case NumberError::empty: return "cannot parse integer from empty string";
    case NumberError::invalid_digit: return "invalid digit found in string";
    case NumberError::too_large: break;
  }
  return "number too large to fit in target type";
}

}  // namespace skorrel::text
