/*
 * Checks how a fault value given as text becomes a setting, and what is said about a value that is
 * refused. Plain modes are a bare name and leave the window at its default, while timing modes
 * need a colon and a whole number of milliseconds from 0 to 60000. A refusal is an empty optional,
 * which differs from the empty text: that one is valid and means no fault. The tables drive both
 * forms through the same parser.
 */
#include "morv/fault.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

namespace morv {
namespace {

// The name is both the text to parse and the source of the test's suffix.
struct FaultCase {
  std::string name;
  Fault fault;
};

// PrintToString adds quotes, so the empty name shows up as "" in a failure report.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.name); }

class FaultNameTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FaultNameTest, ParsesItsName) {
  // An empty optional never equals a setting, so a refused name fails here too.
  EXPECT_EQ(parse_fault(GetParam().name), (FaultSetting{GetParam().fault, {}}));
}

// The rows are kept by hand: a new plain mode is not tested until it gets one.
INSTANTIATE_TEST_SUITE_P(
    Table, FaultNameTest,
    ::testing::Values(
        FaultCase{"", Fault::none}, FaultCase{"both", Fault::both},
        FaultCase{"neither", Fault::neither}, FaultCase{"stream_twice", Fault::stream_twice},
        FaultCase{"hook_only", Fault::hook_only}, FaultCase{"send_fails", Fault::send_fails},
        FaultCase{"send_fails_control", Fault::send_fails_control},
        FaultCase{"hook_exit1", Fault::hook_exit1}, FaultCase{"hook_twice", Fault::hook_twice},
        FaultCase{"no_info", Fault::no_info}, FaultCase{"info_not_json", Fault::info_not_json},
        FaultCase{"session_not_string", Fault::session_not_string},
        FaultCase{"session_null", Fault::session_null},
        FaultCase{"session_missing", Fault::session_missing},
        FaultCase{"ignore_stop", Fault::ignore_stop},
        FaultCase{"listener_dies", Fault::listener_dies}, FaultCase{"crlf", Fault::crlf},
        FaultCase{"no_line_end", Fault::no_line_end},
        FaultCase{"invalid_utf8", Fault::invalid_utf8}, FaultCase{"odd_chars", Fault::odd_chars},
        FaultCase{"stderr_flood", Fault::stderr_flood},
        FaultCase{"stream_flood", Fault::stream_flood}, FaultCase{"long_line", Fault::long_line},
        FaultCase{"listener_dies_at_once", Fault::listener_dies_at_once},
        FaultCase{"send_skips_input", Fault::send_skips_input},
        FaultCase{"hook_skips_input", Fault::hook_skips_input},
        FaultCase{"hook_hangs", Fault::hook_hangs},
        FaultCase{"print_then_claim", Fault::print_then_claim},
        FaultCase{"hook_print_then_claim", Fault::hook_print_then_claim},
        FaultCase{"shared_tmp", Fault::shared_tmp}, FaultCase{"hook_first_only", Fault::hook_first_only},
        FaultCase{"guarded_print_then_claim", Fault::guarded_print_then_claim},
        FaultCase{"redeliver_claims", Fault::redeliver_claims}, FaultCase{"hook_flood", Fault::hook_flood},
        FaultCase{"send_stderr_flood", Fault::send_stderr_flood}),
    [](const ::testing::TestParamInfo<FaultCase>& info) {
      // GoogleTest rejects an empty parameter name, so the row for "" needs a substitute.
      return info.param.name.empty() ? std::string("empty") : info.param.name;
    });

// A plain TEST does not use the fixture class of the same name. The table's tests are registered
// under Table/FaultNameTest, so the suites do not clash. The match is exact: a capital letter or a
// trailing blank is enough to be refused.
TEST(FaultNameTest, UnknownNamesAreRefusedNotIgnored) {
  EXPECT_FALSE(parse_fault("bogus"));
  EXPECT_FALSE(parse_fault("Both"));
  EXPECT_FALSE(parse_fault("both "));
}

// A setting of nullopt means that the value must be refused.
struct TimingCase {
  std::string value;
  std::optional<FaultSetting> setting;
};

void PrintTo(const TimingCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.value); }

class TimingFaultTest : public ::testing::TestWithParam<TimingCase> {};

TEST_P(TimingFaultTest, TakesItsWindowAfterAColon) { EXPECT_EQ(parse_fault(GetParam().value), GetParam().setting); }

using std::chrono::milliseconds;

// The values contain colons and blanks, which test names may not, so the tests are numbered from
// 0: "claim_late" without a window is case4. Inserting a row renumbers those after it. The rows
// 60000 and 60001 pin the upper limit, and the value of twenty nines exceeds 64 bits, so it must
// be refused and not wrapped into range.
INSTANTIATE_TEST_SUITE_P(
    Table, TimingFaultTest,
    ::testing::Values(
        TimingCase{"claim_late:30", FaultSetting{Fault::claim_late, milliseconds(30)}},
        TimingCase{"hook_early:0", FaultSetting{Fault::hook_early, milliseconds(0)}},
        TimingCase{"drop_race:60000", FaultSetting{Fault::drop_race, milliseconds(60000)}},
        TimingCase{"drop_race:007", FaultSetting{Fault::drop_race, milliseconds(7)}},
        // A timing fault needs its window, whole and in range; the others take none.
        TimingCase{"claim_late", std::nullopt}, TimingCase{"claim_late:", std::nullopt},
        TimingCase{"claim_late:-1", std::nullopt}, TimingCase{"claim_late:+1", std::nullopt},
        TimingCase{"claim_late:1.5", std::nullopt}, TimingCase{"claim_late:60001", std::nullopt},
        TimingCase{"claim_late:99999999999999999999", std::nullopt},
        TimingCase{"claim_late:30:5", std::nullopt}, TimingCase{"claim_late: 30", std::nullopt},
        TimingCase{"both:30", std::nullopt}, TimingCase{":30", std::nullopt}),
    [](const ::testing::TestParamInfo<TimingCase>& info) { return "case" + std::to_string(info.index); });

TEST(UnknownFaultMessage, NamesTheValueAndEveryKnownMode) {
  const std::string message = unknown_fault_message("claim_lat:3");
  EXPECT_TRUE(message.starts_with("unknown MORV_FAULT value 'claim_lat:3'; known modes: both neither ")) << message;
  for (const char* mode : {"send_fails_control", "hook_skips_input", "hook_hangs", "print_then_claim",
                           "hook_print_then_claim", "shared_tmp", "hook_first_only", "guarded_print_then_claim",
                           "redeliver_claims", "claim_late:MS", "hook_early:MS", "drop_race:MS"}) {
    // The leading blank makes the match start at a whole name. Without it, "print_then_claim"
    // would be found inside "hook_print_then_claim" even if its own entry were absent.
    EXPECT_NE(message.find(std::string(" ") + mode), std::string::npos) << mode;
  }
}

}  // namespace
}  // namespace morv
