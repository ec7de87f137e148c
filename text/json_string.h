#pragma once
// JSON string values: the event stream's, and the texts the race writes into the product's
// files and payloads, so a value can never change the structure of the document around it.

#include <string>
#include <string_view>

namespace skorrel::text {

// How much of a text is escaped besides what JSON requires ('"', '\\' and the bytes below
// 0x20). `readable` also escapes DEL (0x7F), which a terminal shows as nothing: the event
// stream's rule. `minimal` copies DEL as it is, for the texts written into the product's
// files, which differ from the text they carry only where JSON leaves no choice.
enum class JsonEscaping { readable, minimal };

// `text` as a JSON string, quotes included. Invalid UTF-8 is first replaced by U+FFFD, so
// the result always parses. Escaped: '"' and '\\'; 0x08, 0x09, 0x0A, 0x0C, 0x0D as \b \t \n
// \f \r; every other byte below 0x20, and 0x7F when `readable`, as \u00xx in lower case.
// Everything else, non-ASCII included, is copied unchanged.
std::string json_string(std::string_view text, JsonEscaping escaping = JsonEscaping::readable);

}  // namespace skorrel::text
