#pragma once
// The quoted form of a text, as failure messages show observed and expected values.

#include <string>
#include <string_view>

namespace skorrel::text {

// `utf8_text` between double quotes. Backslash and double quote are escaped with a
// backslash; line feed, carriage return, tab and NUL become \n \r \t \0; any other control
// character, any character that is not printable and any Grapheme_Extend character becomes
// \u{hex} (lowercase, no leading zeros). Everything else, the single quote included, stands
// as itself. Ill-formed input is decoded lossily first, so each bad sequence shows as U+FFFD.
// Call it qualified (text::quoted): unqualified with a std::string argument, argument-dependent
// lookup prefers std::quoted wherever <iomanip> is visible.
std::string quoted(std::string_view utf8_text);

}  // namespace skorrel::text
