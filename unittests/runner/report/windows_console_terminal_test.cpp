// Tests runner/report/windows_console_terminal.cpp: the translation of terminfo colour
// numbers into console text attributes.

#include "runner/report/windows_console_terminal.h"

#include <gtest/gtest.h>
#include "unittests/support/case_names.h"

namespace skorrel {
namespace {

struct BitsCase {
  unsigned color;
  std::uint16_t bits;
};

class ConsoleColorBitsTest : public ::testing::TestWithParam<BitsCase> {};

// Terminfo has red in bit 0 and blue in bit 2, while the console has them the other way round. So
// 1 becomes 4 and 3 becomes 6, green stays 2, and the bright bit is kept: 9 (8 + 1) becomes 12 (8
// + 4).
TEST_P(ConsoleColorBitsTest, MapsTerminfoHuesToConsoleBits) {
  EXPECT_EQ(console_color_bits(GetParam().color), GetParam().bits);
}

// black 0, blue 1, green 2, cyan 3, red 4, magenta 5, yellow 6, white 7; bright adds 8.
INSTANTIATE_TEST_SUITE_P(Colors, ConsoleColorBitsTest,
                         ::testing::Values(BitsCase{0, 0}, BitsCase{1, 4}, BitsCase{2, 2}, BitsCase{3, 6},
                                           BitsCase{4, 1}, BitsCase{5, 5}, BitsCase{6, 3}, BitsCase{7, 7},
                                           BitsCase{8, 8}, BitsCase{9, 12}, BitsCase{10, 10}, BitsCase{11, 14},
                                           BitsCase{12, 9}, BitsCase{13, 13}, BitsCase{14, 11}, BitsCase{15, 15}),
                         skorrel::testing::NumberedCases());

// Both arguments are already console bits, not terminfo numbers. The background fills the high
// four bits: green 2 over background 1 gives (1 << 4) | 2 = 0x12.
TEST(ConsoleAttributeTest, PutsTheBackgroundAboveTheForeground) {
  EXPECT_EQ(console_attribute(console_color_bits(1), 0), 0x04);
  EXPECT_EQ(console_attribute(console_color_bits(2), 1), 0x12);
  EXPECT_EQ(console_attribute(7, 0), 0x07);
  EXPECT_EQ(console_attribute(15, 15), 0xFF);
}

}  // namespace
}  // namespace skorrel
