// The built skorrel against misbehaving products: for each, the exact verdict or message,
// no isolated home left behind, no product process left running, and memory bounded by
// what the stream text must hold.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "morv/fault.h"
#include "platform/temp_dir.h"
#include "unittests/reliability/reliability_support.h"

namespace skorrel::testing {
namespace {

constexpr std::uint64_t MIB = 1024 * 1024;

const std::string PASS_LINE = "test stream_and_hook_check_deliver_exactly_once ... ok\n";
const std::string FAIL_LINE = "test stream_and_hook_check_deliver_exactly_once ... FAILED\n";

// What a run must end with: a pass, or a failure whose message matches one of the patterns
// (whole-message regular expressions; several where the product's timing decides).
struct Verdict {
  std::vector<std::string> failure_patterns;

  static Verdict pass() { return {}; }
  static Verdict failure(std::vector<std::string> patterns) { return {std::move(patterns)}; }
  bool passes() const { return failure_patterns.empty(); }
};

struct FaultCase {
  const char* name;
  const char* exe;
  const char* fault;  // MORV_FAULT
  Verdict verdict;
  // Bytes of listener output the test must hold at once, for the memory bound.
  std::size_t stream_bytes = 0;
};

void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

// The exactly-once failure when the token reached neither output.
const std::string NEITHER_DELIVERED =
    "assertion `left == right` failed: exactly-once invariant violated: stream_count=0 hook_count=0 "
    R"(\(expected total=1\)\nstream stdout: ""\nhook stdout: ""\n  left: 0\n right: 1)";
const std::string BROKEN_PIPE = R"(.*Broken pipe \(os error 32\))";

class FaultMatrix : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FaultMatrix, ReachesItsVerdictAndCleansUp) {
  const FaultCase& fault = GetParam();
  const platform::TempDir temp = platform::TempDir::create();
  const ProbedRun run = run_probed(fault.exe, {}, {{"TMPDIR", temp.path().string()}, {"MORV_FAULT", fault.fault}});
  const std::string& report = run.result.out;

  if (fault.verdict.passes()) {
    EXPECT_EQ(run.result.status, 0) << report;
    EXPECT_NE(report.find(PASS_LINE), std::string::npos) << report.substr(0, 4096);
  } else {
    EXPECT_EQ(run.result.status, 101) << report.substr(0, 4096);
    EXPECT_NE(report.find(FAIL_LINE), std::string::npos) << report.substr(0, 4096);
    const std::optional<std::string> message = failure_message(report);
    ASSERT_TRUE(message) << report.substr(0, 4096);
    bool matched = false;
    for (const std::string& pattern : fault.verdict.failure_patterns) {
      matched = matched || std::regex_match(*message, std::regex(pattern));
    }
    EXPECT_TRUE(matched) << *message;
  }
  EXPECT_EQ(run.result.err, "");

  EXPECT_TRUE(std::filesystem::is_empty(temp.path())) << "an isolated home was left behind";
  // Every product process of the run has its home, and so its KESH_HOME, below `temp`. A
  // passing run has waited for all of them; after a failure the listener is left running by
  // design and ends once it finds its home removed.
  const std::string homes = temp.path().string() + "/";
  if (fault.verdict.passes()) {
    EXPECT_EQ(processes_with_env("KESH_HOME", homes), std::vector<int>{}) << "product processes still running";
  } else {
    EXPECT_TRUE(processes_gone("KESH_HOME", homes, 30)) << "a product process outlived its home";
  }

  if (!SANITIZED_BUILD) {
    // Generous: the text, one copy of it, the growth of either, and the program itself.
    const std::uint64_t bound = 3 * fault.stream_bytes + 64 * MIB;
    EXPECT_LT(run.peak_kib * 1024, bound) << "peak " << run.peak_kib << " KiB";
  }
}

std::string case_name(const ::testing::TestParamInfo<FaultCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(
    Quick, FaultMatrix,
    ::testing::Values(
        FaultCase{"sound_product", SKORREL_EXE, "", Verdict::pass()},
        // The 20 MB line ends with the token line, which the listener prints next; or the hook
        // check delivers and the line ends only with the listener's output.
        FaultCase{"long_line", SKORREL_EXE, "long_line", Verdict::pass(), morv::LONG_LINE_BYTES},
        FaultCase{"listener_dies_at_once", SKORREL_EXE, "listener_dies_at_once",
                  Verdict::failure({R"(info\.json missing: .*/info\.json: .*\(os error 2\))"})},
        FaultCase{"listener_dies_after_info", SKORREL_EXE, "listener_dies", Verdict::pass()},
        // The hook payload outgrows the pipe, so the write must fail, and must not kill us.
        FaultCase{"hook_skips_input", SKORREL_EXE, "hook_skips_input",
                  Verdict::failure({"called a step that returned an error: " + BROKEN_PIPE})},
        // The token line fits the pipe: whether the write fails depends on who is quicker.
        FaultCase{"send_skips_input", SKORREL_EXE, "send_skips_input",
                  Verdict::failure({"write to deliver stdin failed: " + BROKEN_PIPE, NEITHER_DELIVERED})},
        FaultCase{"missing_product", SKORREL_MISSING_PRODUCT_EXE, "",
                  Verdict::failure({R"(spawn failed: .*No such file or directory \(os error 2\))"})}),
    case_name);

// Labelled slow for CTest: they take 12 s or move hundreds of megabytes.
INSTANTIATE_TEST_SUITE_P(
    Slow, FaultMatrix,
    ::testing::Values(
        FaultCase{"stream_flood", SKORREL_EXE, "stream_flood", Verdict::pass(), morv::STREAM_FLOOD_BYTES},
        // Terminated once the stop wait has run out; the verdict is still reached.
        FaultCase{"ignore_stop", SKORREL_EXE, "ignore_stop", Verdict::pass()}),
    case_name);

}  // namespace
}  // namespace skorrel::testing
