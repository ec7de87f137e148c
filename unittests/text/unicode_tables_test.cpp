#include "text/unicode_tables.h"

#include <gtest/gtest.h>

#include <ios>
#include <ostream>
#include <string>
#include <string_view>

namespace skorrel::text {
namespace {

struct CharClassCase {
  char32_t code_point;
  bool printable;
  bool grapheme_extend;
};

void PrintTo(const CharClassCase& c, std::ostream* os) { *os << std::hex << static_cast<unsigned>(c.code_point); }

class UnicodeTablesTest : public testing::TestWithParam<CharClassCase> {};

TEST_P(UnicodeTablesTest, ClassifiesLikeTheUnicodeData) {
  const CharClassCase& c = GetParam();
  EXPECT_EQ(is_printable(c.code_point), c.printable);
  EXPECT_EQ(is_grapheme_extend(c.code_point), c.grapheme_extend);
}

// Expected values read from UnicodeData.txt and DerivedCoreProperties.txt (Unicode 15.0).
INSTANTIATE_TEST_SUITE_P(
    Cases, UnicodeTablesTest,
    testing::Values(CharClassCase{0x0000, false, false},     // Cc, first code point
                    CharClassCase{0x0020, true, false},      // the one printable Zs
                    CharClassCase{0x0041, true, false},      // Lu
                    CharClassCase{0x007F, false, false},     // Cc
                    CharClassCase{0x00A0, false, false},     // Zs
                    CharClassCase{0x00AD, false, false},     // Cf soft hyphen
                    CharClassCase{0x0300, true, true},       // Mn, first combining mark
                    CharClassCase{0x0378, false, false},     // Cn, unassigned
                    CharClassCase{0x200C, false, true},      // Cf, Other_Grapheme_Extend
                    CharClassCase{0x200D, false, false},     // Cf, ZWJ is not Grapheme_Extend
                    CharClassCase{0x2028, false, false},     // Zl
                    CharClassCase{0x2029, false, false},     // Zp
                    CharClassCase{0x3000, false, false},     // Zs
                    CharClassCase{0x4E00, true, false},      // inside a First/Last range
                    CharClassCase{0x9FFF, true, false},      // last of that range
                    CharClassCase{0xD800, false, false},     // Cs
                    CharClassCase{0xE000, false, false},     // Co
                    CharClassCase{0xFDD0, false, false},     // noncharacter, Cn
                    CharClassCase{0xFFFD, true, false},      // So
                    CharClassCase{0x1F600, true, false},     // So, emoji
                    CharClassCase{0xE0020, false, true},     // Cf tag, Grapheme_Extend
                    CharClassCase{0x10FFFD, false, false},   // Co, plane 16
                    CharClassCase{0x10FFFF, false, false},   // Cn, last code point
                    CharClassCase{0x110000, false, false}),  // beyond Unicode
    [](const testing::TestParamInfo<CharClassCase>& param_info) {
      constexpr std::string_view HEX_DIGITS = "0123456789ABCDEF";
      std::string name = "U";
      for (int shift = 20; shift >= 0; shift -= 4) name.push_back(HEX_DIGITS[(param_info.param.code_point >> shift) & 0xF]);
      return name;
    });

}  // namespace
}  // namespace skorrel::text
