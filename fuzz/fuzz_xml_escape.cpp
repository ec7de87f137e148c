// The JUnit document's escaping: both forms hold only characters XML 1.0 can carry, stay on
// one line, and read back (CDATA sections joined, entity references resolved) to the text
// with its unrepresentable characters replaced as promised.

#include <string>

#include "fuzz/fuzz_check.h"
#include "runner/report/xml_escape.h"
#include "text/utf8.h"

namespace {

using skorrel::fuzz::check;

// The gaps between the ranges shut out the surrogates (0xD800 to 0xDFFF) as well as U+FFFE and
// U+FFFF; below 0x20 only tab, line feed and carriage return pass.
bool is_xml_char(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

// The text as XML can hold it: C0 controls as Control Pictures, U+FFFE and U+FFFF as U+FFFD.
std::string representable(std::string_view input) {
  // Malformed bytes are replaced first, so the loop meets whole code points only, and both
  // escapers must agree with decode_utf8_lossy on the replacement.
  const std::string decoded = skorrel::text::decode_utf8_lossy(input);
  std::string out;
  for (const char32_t c : skorrel::text::CodePoints(decoded)) {
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
      // The offset lands on the picture of the same control: 0x1B becomes U+241B and a zero byte
      // U+2400.
      skorrel::text::append_utf8(out, 0x2400 + c);
    } else if (c == 0xFFFE || c == 0xFFFF) {
      skorrel::text::append_utf8(out, 0xFFFD);
    } else {
      skorrel::text::append_utf8(out, c);
    }
  }
  return out;
}

void check_characters(std::string_view form) {
  check(skorrel::text::is_valid_utf8(form), "valid UTF-8");
  // is_xml_char accepts a line feed, so the one-line rule needs this check of its own.
  check(form.find('\n') == std::string_view::npos, "no line feed");
  for (const char32_t c : skorrel::text::CodePoints(form)) check(is_xml_char(c), "only XML characters");
}

// Joins the CDATA sections and the line-feed references between them.
std::string read_cdata(std::string_view form) {
  constexpr std::string_view OPEN = "<![CDATA[";
  constexpr std::string_view CLOSE = "]]>";
  constexpr std::string_view LINE_FEED = "&#xA;";
  std::string text;
  while (!form.empty()) {
    if (form.starts_with(LINE_FEED)) {
      text += '\n';
      form.remove_prefix(LINE_FEED.size());
      continue;
    }
    check(form.starts_with(OPEN), "a CDATA section or a line feed reference");
    // The first closer after the opener ends the section, so a closer inside the text has to be
    // split over two sections: a]]>b can come as a]] and then >b, which join to the text again.
    const std::size_t close = form.find(CLOSE, OPEN.size());
    check(close != std::string_view::npos, "every section is closed");
    const std::string_view section = form.substr(OPEN.size(), close - OPEN.size());
    check(section.find("<?") == std::string_view::npos, "no \"<?\" in a section");
    text += section;
    form.remove_prefix(close + CLOSE.size());
  }
  return text;
}

// Resolves references in a single pass: a resolved character goes to the output and is not scanned
// again, so &amp;lt; reads back as &lt; and not as a bare less-than sign. A raw line feed is not
// looked for here, since check_characters has refused it by then.
std::string read_attribute(std::string_view form) {
  struct Reference {
    std::string_view name;
    char c;
  };
  constexpr Reference REFERENCES[] = {{"&amp;", '&'},  {"&lt;", '<'},   {"&gt;", '>'}, {"&quot;", '"'},
                                      {"&#xA;", '\n'}, {"&#xD;", '\r'}, {"&#x9;", '\t'}};
  std::string text;
  while (!form.empty()) {
    const char c = form.front();
    check(c != '<' && c != '"' && c != '\r' && c != '\t', "no raw markup or white space that would change");
    if (c != '&') {
      text += c;
      form.remove_prefix(1);
      continue;
    }
    bool known = false;
    for (const Reference& reference : REFERENCES) {
      if (form.starts_with(reference.name)) {
        text += reference.c;
        form.remove_prefix(reference.name.size());
        known = true;
        break;
      }
    }
    // An ampersand that starts none of the references leaves the form unshortened, so the loop
    // would never end if this let it pass.
    check(known, "only the promised references");
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = skorrel::fuzz::as_text(data, size);
  const std::string expected = representable(input);

  // The escapers get the raw input, not the expected text, so their replacement of bad characters
  // is tested too.
  const std::string cdata = skorrel::cdata_form(input);
  check_characters(cdata);
  check(read_cdata(cdata) == expected, "CDATA reads back to the text");

  const std::string attribute = skorrel::attribute_text(input);
  check_characters(attribute);
  check(read_attribute(attribute) == expected, "the attribute reads back to the text");
  return 0;
}
