// Tests runner/report/pieces.cpp: the samples text of measured results and the duration
// texts. Whole pieces are covered by the writer tests.

#include "runner/report/pieces.h"

#include <gtest/gtest.h>

#include <chrono>
#include "unittests/support/case_names.h"

namespace skorrel {
namespace {

struct SamplesCase {
  BenchSamples samples;
  std::string text;
};

class SamplesTextTest : public ::testing::TestWithParam<SamplesCase> {};

TEST_P(SamplesTextTest, GroupsThousandsAndAlignsTheMedian) {
  EXPECT_EQ(samples_text(GetParam().samples), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Values, SamplesTextTest,
    ::testing::Values(SamplesCase{{1234567.891, 12.5, 0, 0}, "  1,234,567.89 ns/iter (+/- 12.50)"},
                      SamplesCase{{12.5, 0, 0, 0}, "         12.50 ns/iter (+/- 0.00)"},
                      SamplesCase{{0.25, 0.004, 0, 0}, "          0.25 ns/iter (+/- 0.00)"},
                      // A zero group below a written one is padded, units to six places.
                      SamplesCase{{1000000.5, 1001, 0, 0}, "  1,000,000.50 ns/iter (+/- 1,001.00)"},
                      SamplesCase{{1234.5, 999.5, 0, 0}, "      1,234.50 ns/iter (+/- 999.50)"},
                      // Wider than the field: no padding, nothing cut.
                      SamplesCase{{12345678901.0, 0, 0, 0}, "12,345,678,901.00 ns/iter (+/- 0.00)"},
                      SamplesCase{{100, 3, 0, 250}, "        100.00 ns/iter (+/- 3.00) = 250 MB/s"}),
    skorrel::testing::NumberedCases());

TEST(SecondsTextTest, RoundsToTheGivenDecimals) {
  using std::chrono::milliseconds;
  EXPECT_EQ(seconds_text(milliseconds(12), 3), "0.012s");
  EXPECT_EQ(seconds_text(milliseconds(3524), 2), "3.52s");
  EXPECT_EQ(seconds_text(milliseconds(3526), 2), "3.53s");
  EXPECT_EQ(seconds_text(std::chrono::nanoseconds(1'999'600), 3), "0.002s");
  EXPECT_EQ(seconds_text(Duration::zero(), 2), "0.00s");
}

}  // namespace
}  // namespace skorrel
