#pragma once
// Unsigned decimal numbers as the command line and the environment settings accept them.

#include <cstdint>
#include <optional>
#include <string_view>

namespace skorrel {

enum class NumberError { empty, invalid_digit, too_large };

// A parsed number, or why it could not be parsed.
struct ParsedNumber {
  std::uint64_t value = 0;
  std::optional<NumberError> error;

  bool ok() const noexcept { return !error.has_value(); }
};

// Parses decimal digits with one optional leading "+" into an unsigned 64-bit value. The
// characters are examined left to right, so the first offending one decides the error.
ParsedNumber parse_u64(std::string_view text);

// The text shown for an error inside the runner's messages.
std::string_view number_error_text(NumberError error);

}  // namespace skorrel
