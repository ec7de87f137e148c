/*
 * Makes the text valid UTF-8 first and then escapes it byte by byte. That cannot split a
 * character, since each byte of a multi-byte sequence is 0x80 or above and matches no escape.
 */
#include "text/json_string.h"

#include "text/utf8.h"

namespace skorrel::text {

std::string json_string(std::string_view text, JsonEscaping escaping) {
  const bool escape_del = escaping == JsonEscaping::readable;
  static constexpr char HEX[] = "0123456789abcdef";
  const std::string decoded = decode_utf8_lossy(text);
  std::string out;
  out.reserve(decoded.size() + 2);
  out += '"';
  for (const char c : decoded) {
    // Where char is signed, bytes from 0x80 up would be negative and pass the test for control
    // bytes.
    const auto byte = static_cast<unsigned char>(c);
    switch (byte) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case 0x08: out += "\\b"; break;
      case 0x09: out += "\\t"; break;
      case 0x0A: out += "\\n"; break;
      case 0x0C: out += "\\f"; break;
      case 0x0D: out += "\\r"; break;
      default:
        if (byte < 0x20 || (byte == 0x7F && escape_del)) {
          out += "\\u00";
          out += HEX[byte >> 4];
          out += HEX[byte & 0x0F];
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace skorrel::text
