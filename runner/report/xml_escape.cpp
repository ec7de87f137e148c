#include "runner/report/xml_escape.h"

#include "text/utf8.h"

namespace skorrel {
namespace {

constexpr char32_t CONTROL_PICTURES = 0x2400;

std::string xml_characters(std::string_view text) {
  const std::string decoded = text::decode_utf8_lossy(text);
  std::string out;
  out.reserve(decoded.size());
  for (const char32_t c : text::CodePoints(decoded)) {
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
      text::append_utf8(out, CONTROL_PICTURES + c);
    } else if (c == 0xFFFE || c == 0xFFFF) {
      text::append_utf8(out, text::REPLACEMENT_CHARACTER);
    } else {
      text::append_utf8(out, c);
    }
  }
  return out;
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  for (std::size_t found = text.find(from); found != std::string_view::npos; found = text.find(from, start)) {
    out.append(text.substr(start, found - start));
    out.append(to);
    start = found + from.size();
  }
  out.append(text.substr(start));
  return out;
}

// Closes the section before each run of line feeds and opens the next after it, so that
// consecutive line feeds leave no empty section between them. Only these breaks are joined:
// removing every "<![CDATA[]]>" afterwards would also eat a "<![CDATA[" that the text
// itself holds right before a line feed.
std::string break_lines(std::string_view body) {
  std::string out;
  out.reserve(body.size());
  std::size_t start = 0;
  for (std::size_t found = body.find('\n'); found != std::string_view::npos; found = body.find('\n', start)) {
    out.append(body.substr(start, found - start));
    out.append("]]>");
    for (start = found; start < body.size() && body[start] == '\n'; ++start) out.append("&#xA;");
    out.append("<![CDATA[");
  }
  out.append(body.substr(start));
  return out;
}

}  // namespace

std::string cdata_form(std::string_view text) {
  // The order matters: each step must see the sections the previous one opened.
  std::string body = xml_characters(text);
  body = replace_all(body, "]]>", "]]]]><![CDATA[>");
  body = replace_all(body, "<?", "<]]><![CDATA[?");
  body = break_lines(body);
  return "<![CDATA[" + body + "]]>";
}

std::string attribute_text(std::string_view text) {
  const std::string characters = xml_characters(text);
  std::string out;
  out.reserve(characters.size());
  for (const char c : characters) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\n': out += "&#xA;"; break;
      case '\r': out += "&#xD;"; break;
      case '\t': out += "&#x9;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace skorrel
