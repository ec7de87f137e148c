// The quoted form of a text: it is quoted, holds no raw control character, uses only the
// escapes it promises, and reads back to the (lossily decoded) text.

#include <charconv>
#include <string>

#include "fuzz/fuzz_check.h"
#include "text/quoted.h"
#include "text/utf8.h"

namespace {

using skorrel::fuzz::check;

// Reads a quoted form back; checks its escapes on the way.
std::string unquote(std::string_view quoted) {
  // The size test keeps a lone quote from serving as both ends.
  check(quoted.size() >= 2 && quoted.front() == '"' && quoted.back() == '"', "between double quotes");
  const std::string_view body = quoted.substr(1, quoted.size() - 2);
  std::string text;
  for (std::size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    check(c != '"', "an inner double quote is escaped");
    // Bytes of multi-byte characters are all 0x80 or above, so they can't be mistaken for a quote
    // or backslash and are copied one by one.
    if (c != '\\') {
      text += c;
      continue;
    }
    // The increment moves on to the character after the backslash, which the switch then reads.
    check(++i < body.size(), "no lone backslash at the end");
    switch (body[i]) {
      case '\\': text += '\\'; break;
      case '"': text += '"'; break;
      case 'n': text += '\n'; break;
      case 'r': text += '\r'; break;
      case 't': text += '\t'; break;
      case '0': text += '\0'; break;
      case 'u': {
        check(body.substr(i + 1, 1) == "{", "\\u is followed by {");
        const std::size_t close = body.find('}', i);
        check(close != std::string_view::npos, "\\u{ is closed");
        const std::string_view hex = body.substr(i + 2, close - i - 2);
        check(!hex.empty() && hex.find_first_not_of("0123456789abcdef") == std::string_view::npos,
              "lowercase hexadecimal digits");
        // A single 0 passes, while 07f does not.
        check(hex.size() == 1 || hex.front() != '0', "no leading zeros");
        std::uint32_t code = 0;
        std::from_chars(hex.data(), hex.data() + hex.size(), code, 16);
        skorrel::text::append_utf8(text, code);
        // Leaves i on the brace; the loop's own increment steps past it.
        i = close;
        break;
      }
      default: check(false, "a known escape");
    }
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = skorrel::fuzz::as_text(data, size);
  const std::string quoted = skorrel::text::quoted(input);
  check(skorrel::text::is_valid_utf8(quoted), "valid UTF-8");
  for (const char32_t c : skorrel::text::CodePoints(quoted)) {
    check(c >= 0x20 && !(c >= 0x7F && c <= 0x9F), "no raw control character");
  }
  // Input that is not valid UTF-8 can't come back byte for byte, so the comparison is with its
  // lossy decoding.
  check(unquote(quoted) == skorrel::text::decode_utf8_lossy(input), "reads back to the text");
  return 0;
}
