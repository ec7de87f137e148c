#pragma once
// Text made safe for the JUnit document, which must stay well-formed and on one line.
//
// Both forms first replace invalid UTF-8 by U+FFFD and then the characters that XML 1.0
// cannot carry at all, not even as a character reference: the control characters
// U+0000-U+001F other than tab, line feed and carriage return become their Control
// Pictures symbol (U+2400 plus the code, so ESC shows as U+241B), and the noncharacters
// U+FFFE and U+FFFF become U+FFFD.

#include <string>
#include <string_view>

namespace skorrel {

// `text` in CDATA sections: "]]>" and "<?" are split across sections and every line feed
// is written as "&#xA;" between sections, so the result holds no line feed.
std::string cdata_form(std::string_view text);

// `text` for a double-quoted attribute value: &, <, >, " as entity references; line feed,
// carriage return and tab as "&#xA;", "&#xD;" and "&#x9;", so that the value survives
// attribute normalisation and the document keeps to one line.
std::string attribute_text(std::string_view text);

}  // namespace skorrel
