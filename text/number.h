#pragma once
// Unsigned decimal numbers, as the command lines and the environment settings take them.

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace skorrel::text {

enum class NumberError { empty, invalid_digit, too_large };

// A parsed number, or why it could not be parsed.
struct ParsedNumber {
  std::uint64_t value = 0;
  std::optional<NumberError> error;

  bool ok() const noexcept { return !error.has_value(); }
};

// Whether one leading "+" is taken (the runner's settings take it; the explorer's options,
// where a sign is a typing error, do not).
enum class PlusSign { refused, allowed };

// Parses decimal digits into an unsigned value of at most `max`; nothing else is taken, not
// even a space. The characters are examined left to right, so the first offending one
// decides the error; a value above `max` is too_large.
ParsedNumber parse_unsigned(std::string_view text,
                            std::uint64_t max = std::numeric_limits<std::uint64_t>::max(),
                            PlusSign plus = PlusSign::refused);

// Any unsigned 64-bit value, with one optional leading "+".
inline ParsedNumber parse_u64(std::string_view text) {
  return parse_unsigned(text, std::numeric_limits<std::uint64_t>::max(), PlusSign::allowed);
}

// The text shown for an error inside the runner's messages.
std::string_view number_error_text(NumberError error);

}  // namespace skorrel::text
