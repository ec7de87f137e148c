#pragma once
// JSON string literals for the texts the race writes into files and payloads.

#include <string>
#include <string_view>

namespace skorrel {

// `text` as a JSON string literal, with its quotes. Ordinary text (no quote, backslash or
// control character) comes out as itself between quotes; anything else is escaped, so a
// value can never change the structure of the document around it.
std::string json_string(std::string_view text);

}  // namespace skorrel
