// Tests runner/report/output_backend.cpp end to end: which back-end the built executable's
// report gets from TERM, MSYSCON and the colour option. Reports through compiled terminal
// descriptions are compared with the library's own bytes in terminfo_output_test.cpp.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "unittests/support/report_mask.h"
#include "unittests/support/run_exe.h"

namespace skorrel {
namespace {

using testing::Env;

const std::string PLAIN_PASS =
    "\nrunning 1 test\ntest only_test ... ok\n\ntest result: ok. 1 passed; 0 failed; 0 ignored; 0 measured; "
    "0 filtered out; finished in #.##s\n\n";

struct BackendCase {
  const char* label;
  std::vector<std::string> args;
  Env env;
  std::string out;
};

class OutputBackendTest : public ::testing::TestWithParam<BackendCase> {};

TEST_P(OutputBackendTest, ColoursOnlyWhereATerminalIsKnown) {
  Env env = GetParam().env;
  env.emplace_back("SYNTH_TABLE", "single_pass");
  const testing::ExeResult run = testing::run_exe(SYNTHETIC_TESTS_EXE, GetParam().args, env);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(testing::mask_durations(run.out), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OutputBackendTest,
    ::testing::Values(
        // mintty under a TERM the system does not know: the built-in description.
        BackendCase{"mintty",
                    {"--color", "always"},
                    {{"TERM", "no-such-terminal-here"}, {"MSYSCON", "mintty.exe"}},
                    "\nrunning 1 test\ntest only_test ... \x1b[32mok\x1b[0m\n\ntest result: \x1b[32mok\x1b[0m. "
                    "1 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out; finished in #.##s\n\n"},
        BackendCase{"mintty_needs_term", {"--color", "always"}, {{"MSYSCON", "mintty.exe"}}, PLAIN_PASS},
        BackendCase{"unknown_term", {"--color", "always"}, {{"TERM", "no-such-terminal-here"}}, PLAIN_PASS},
        BackendCase{"no_term", {"--color", "always"}, {}, PLAIN_PASS},
        BackendCase{"never", {"--color", "never"}, {{"TERM", "no-such-terminal-here"}, {"MSYSCON", "mintty.exe"}},
                    PLAIN_PASS},
        // Standard output is a pipe here, so auto means no colour.
        BackendCase{"auto_into_a_pipe", {}, {{"TERM", "no-such-terminal-here"}, {"MSYSCON", "mintty.exe"}},
                    PLAIN_PASS}),
    [](const auto& info) { return std::string(info.param.label); });

// Listings are never coloured, whatever the terminal.
TEST(OutputBackendListingTest, ListingIsPlain) {
  const testing::ExeResult run =
      testing::run_exe(SYNTHETIC_TESTS_EXE, {"--list", "--color", "always"},
                       {{"TERM", "no-such-terminal-here"}, {"MSYSCON", "mintty.exe"}, {"SYNTH_TABLE", "single_pass"}});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "only_test: test\n\n1 test, 0 benchmarks\n");
}

}  // namespace
}  // namespace skorrel
