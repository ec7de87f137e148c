// Tests text/json_string.cpp and runner/report/xml_escape.cpp.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "runner/report/xml_escape.h"
#include "text/json_string.h"
#include "unittests/runner/report/report_fixtures.h"
#include "unittests/support/case_names.h"

namespace skorrel {
namespace {

struct EscapeCase {
  std::string input;
  std::string expected;
};

class JsonStringTest : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(JsonStringTest, EscapesAndParsesBack) {
  const std::string written = text::json_string(GetParam().input);
  EXPECT_EQ(written, GetParam().expected);
  // Valid UTF-8 reads back unchanged through an independent parser.
  if (GetParam().input.find('\xFF') == std::string::npos) {
    EXPECT_EQ(nlohmann::json::parse(written).get<std::string>(), GetParam().input);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, JsonStringTest,
    ::testing::Values(EscapeCase{"", R"("")"}, EscapeCase{"plain text", R"("plain text")"},
                      EscapeCase{"q\"b\\t\tesc\x1B", R"("q\"b\\t\tesc\u001b")"},
                      EscapeCase{"\b\t\n\f\r", R"("\b\t\n\f\r")"},
                      EscapeCase{std::string("\x00\x01\x0B\x1F\x7F", 5), R"("\u0000\u0001\u000b\u001f\u007f")"},
                      // Slash and the characters beyond ASCII stay as they are.
                      EscapeCase{"a/b \xC3\xA9 \xE2\x9C\x93 \xF0\x9F\x98\x80", "\"a/b \xC3\xA9 \xE2\x9C\x93 \xF0\x9F\x98\x80\""},
                      // Broken UTF-8 would make the line unreadable: it becomes U+FFFD.
                      EscapeCase{"x\xFFy", "\"x\xEF\xBF\xBDy\""}),
    skorrel::testing::NumberedCases());

class CdataFormTest : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(CdataFormTest, SplitsSectionsWithoutLineFeeds) {
  const std::string written = cdata_form(GetParam().input);
  EXPECT_EQ(written, GetParam().expected);
  EXPECT_EQ(written.find('\n'), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CdataFormTest,
    ::testing::Values(EscapeCase{"", "<![CDATA[]]>"}, EscapeCase{"a\nb", "<![CDATA[a]]>&#xA;<![CDATA[b]]>"},
                      EscapeCase{"x]]>y", "<![CDATA[x]]]]><![CDATA[>y]]>"},
                      EscapeCase{"x<?y", "<![CDATA[x<]]><![CDATA[?y]]>"},
                      // Consecutive line feeds leave no empty section between them.
                      EscapeCase{"a\n\nb", "<![CDATA[a]]>&#xA;&#xA;<![CDATA[b]]>"},
                      // Only the empty sections made inside are removed, not those at the ends.
                      EscapeCase{"\n", "<![CDATA[]]>&#xA;<![CDATA[]]>"},
                      // Text that itself holds "<![CDATA[" before a line feed keeps it.
                      EscapeCase{"<![CDATA[\nb", "<![CDATA[<![CDATA[]]>&#xA;<![CDATA[b]]>"},
                      EscapeCase{"]]><?\n<?]]>", "<![CDATA[]]]]><![CDATA[><]]><![CDATA[?]]>&#xA;<![CDATA[<]]><![CDATA[?]]]]><![CDATA[>]]>"},
                      // Characters XML 1.0 cannot hold become visible stand-ins; tab and CR stay.
                      EscapeCase{"\x1B[1m\t\r", "<![CDATA[\xE2\x90\x9B[1m\t\r]]>"},
                      EscapeCase{std::string("\x00\x08\x0B\x0C\x1F", 5), "<![CDATA[\xE2\x90\x80\xE2\x90\x88\xE2\x90\x8B\xE2\x90\x8C\xE2\x90\x9F]]>"},
                      EscapeCase{"\xEF\xBF\xBE\xEF\xBF\xBF\xFF", "<![CDATA[\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD]]>"}),
    skorrel::testing::NumberedCases());

class AttributeTextTest : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(AttributeTextTest, EscapesMarkupAndLineBreaks) {
  EXPECT_EQ(attribute_text(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AttributeTextTest,
    ::testing::Values(EscapeCase{"plain", "plain"}, EscapeCase{"a & b < c > d \"e\" 'f'", "a &amp; b &lt; c &gt; d &quot;e&quot; 'f'"},
                      EscapeCase{"l1\nl2\r\tx", "l1&#xA;l2&#xD;&#x9;x"}, EscapeCase{"&amp;", "&amp;amp;"},
                      EscapeCase{"\x1B\x7F", "\xE2\x90\x9B\x7F"}, EscapeCase{"\xC3\xA9\xFF", "\xC3\xA9\xEF\xBF\xBD"}),
    skorrel::testing::NumberedCases());

// What an XML parser reads back from `xml`, through xmllint; nullopt when it cannot run.
std::optional<std::string> parsed_string(const std::string& xml, const std::string& xpath) {
  const platform::TempDir dir = platform::TempDir::create();
  const std::filesystem::path file = dir.path() / "doc.xml";
  platform::write_file(file, xml);
  testing::ExeResult result;
  try {
    result = testing::run_exe("xmllint", {"--xpath", xpath, file.string()});
  } catch (const platform::OsError&) {
    return std::nullopt;
  }
  EXPECT_EQ(result.status, 0) << result.err << "\n" << xml;
  // xmllint ends the value with a line feed of its own.
  if (!result.out.empty() && result.out.back() == '\n') result.out.pop_back();
  return result.out;
}

// The parser must read back exactly the text that went in. Carriage returns are left out:
// a parser turns a raw CR into a line feed, which is the XML rule, not a fault of ours.
TEST(XmlEscapeTest, ParserReadsBackCdataAndAttributeText) {
  const std::string texts[] = {
      "a\nb", "]]>", "]]]>>", "<?xml?>", "\n\n]]>\n<?\n", "x]]\n>y", "<![CDATA[]]>", "x<![CDATA[\n\ny", "]", "<", "&lt; \"q\" \t end\n",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const auto element = parsed_string("<r>" + cdata_form(text) + "</r>", "string(/r)");
    if (!element) GTEST_SKIP() << "xmllint could not be started; round trips unchecked";
    EXPECT_EQ(*element, text);
    const auto attribute = parsed_string("<r a=\"" + attribute_text(text) + "\"/>", "string(/r/@a)");
    ASSERT_TRUE(attribute);
    EXPECT_EQ(*attribute, text);
  }
}

}  // namespace
}  // namespace skorrel
