/*
 * Decodes the text into code points and writes each one back either escaped or as UTF-8, so the
 * result is well formed even when the input is not.
 */
#include "text/quoted.h"

#include <charconv>
#include <cstdint>

#include "text/unicode_tables.h"
#include "text/utf8.h"

namespace skorrel::text {
namespace {

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

void append_unicode_escape(std::string& out, char32_t c) {
  char digits[8];
  // Eight hex digits hold any 32-bit value, so the conversion cannot fail. No terminator is
  // written; result.ptr marks the end.
  const auto result = std::to_chars(digits, digits + sizeof digits, static_cast<std::uint32_t>(c), 16);
  out.append("\\u{");
  out.append(digits, result.ptr);
  out.push_back('}');
}

}  // namespace

std::string quoted(std::string_view utf8_text) {
  std::string out;
  out.reserve(utf8_text.size() + 2);
  out.push_back('"');
  for (const char32_t c : CodePoints(utf8_text)) {
    switch (c) {
      case U'\\': out.append("\\\\"); continue;
      case U'"': out.append("\\\""); continue;
      case U'\n': out.append("\\n"); continue;
      case U'\r': out.append("\\r"); continue;
      case U'\t': out.append("\\t"); continue;
      case U'\0': out.append("\\0"); continue;
      default: break;
    }
    if (is_control(c) || !is_printable(c) || is_grapheme_extend(c)) {
      append_unicode_escape(out, c);
    } else {
      append_utf8(out, c);
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace skorrel::text
