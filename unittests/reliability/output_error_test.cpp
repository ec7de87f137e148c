// Output that cannot be written: a standard output on /dev/full or closed, and a log file
// that cannot be created. Every such run and listing ends with one error line on standard
// error and status 101, never with a crash, a hang or a report written elsewhere.

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/file_io.h"
#include "platform/os_error.h"
#include "platform/temp_dir.h"
#include "unittests/support/run_exe.h"

namespace skorrel::testing {
namespace {

const std::string ERROR_HEAD = "error: io error when listing tests: ";

// The system's own words for an error, as the runner's error line ends with them.
std::string os_error_tail(int code) {
  return platform::describe_os_error(code) + " (os error " + std::to_string(code) + ")\n";
}

// Runs `args` of skorrel through the shell, with its standard streams redirected as
// `redirection` says ('>/dev/full', '>&-', ...); the gate of the experimental options is open.
ExeResult run_redirected(const std::string& redirection, const std::vector<std::string>& args, const Env& env = {}) {
  std::vector<std::string> shell_args{"-c", "exec \"$0\" \"$@\" " + redirection, SKORREL_EXE};
  shell_args.insert(shell_args.end(), args.begin(), args.end());
  Env full_env = env;
  full_env.emplace_back("SKORREL_BOOTSTRAP", "1");
  return run_exe("/bin/sh", shell_args, full_env);
}

struct OutputCase {
  const char* name;
  std::vector<std::string> args;
};

void PrintTo(const OutputCase& c, std::ostream* out) { *out << c.name; }

// A filter that selects nothing keeps the runs short; their reports are written all the same.
const std::vector<OutputCase> REPORTS = {
    {"run_pretty", {"no_such_test"}},
    {"run_terse", {"--format", "terse", "no_such_test"}},
    {"run_json", {"-Z", "unstable-options", "--format", "json", "no_such_test"}},
    // Written only at the end of the run.
    {"run_junit", {"-Z", "unstable-options", "--format", "junit", "no_such_test"}},
    {"list_pretty", {"--list"}},
    {"list_terse", {"--list", "--format", "terse"}},
    {"list_json", {"--list", "-Z", "unstable-options", "--format", "json"}},
    {"list_junit", {"--list", "-Z", "unstable-options", "--format", "junit"}},
};

class FailingStdout : public ::testing::TestWithParam<OutputCase> {};

TEST_P(FailingStdout, DevFullIsAnOutputError) {
  const ExeResult result = run_redirected(">/dev/full", GetParam().args);
  EXPECT_EQ(result.status, 101);
  EXPECT_TRUE(result.err.starts_with(ERROR_HEAD) && result.err.ends_with(os_error_tail(ENOSPC))) << result.err;
  EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << "one line only: " << result.err;
}

TEST_P(FailingStdout, ClosedDescriptorIsAnOutputError) {
  const ExeResult result = run_redirected(">&-", GetParam().args);
  EXPECT_EQ(result.status, 101);
  EXPECT_TRUE(result.err.starts_with(ERROR_HEAD) && result.err.ends_with(os_error_tail(EBADF))) << result.err;
  EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << "one line only: " << result.err;
}

TEST_P(FailingStdout, WithoutStandardErrorTheStatusStillTells) {
  const ExeResult result = run_redirected(">/dev/full 2>&-", GetParam().args);
  EXPECT_EQ(result.status, 101);
}

TEST_P(FailingStdout, LogFileInAMissingDirectoryIsAnOutputError) {
  const platform::TempDir temp = platform::TempDir::create();
  const std::filesystem::path log = temp.path() / "missing" / "run.log";
  std::vector<std::string> args = GetParam().args;
  args.insert(args.end(), {"--logfile", log.string()});
  const ExeResult result = run_redirected("", args);
  EXPECT_EQ(result.status, 101);
  EXPECT_TRUE(result.err.starts_with(ERROR_HEAD) && result.err.ends_with(os_error_tail(ENOENT))) << result.err;
  EXPECT_NE(result.err.find(log.string()), std::string::npos) << "names the file: " << result.err;
  EXPECT_TRUE(result.out.starts_with("warning: `--logfile` is deprecated")) << result.out;
  EXPECT_FALSE(std::filesystem::exists(log));
}

// With standard output closed, a log file opened later takes over the lowest free
// descriptor, which is standard output's. The report must not slip into the log.
TEST_P(FailingStdout, ClosedStdoutDoesNotPassTheReportToTheLogFile) {
  const platform::TempDir temp = platform::TempDir::create();
  const std::filesystem::path log = temp.path() / "run.log";
  std::vector<std::string> args = GetParam().args;
  args.insert(args.end(), {"--logfile", log.string()});
  const ExeResult result = run_redirected(">&-", args);
  EXPECT_EQ(result.status, 101);
  EXPECT_TRUE(result.err.starts_with(ERROR_HEAD) && result.err.ends_with(os_error_tail(EBADF))) << result.err;
  // Only log lines ("test <name>" for a listing, "<outcome> <name>" for a run) may be there.
  const std::string logged = std::filesystem::exists(log) ? platform::read_file(log) : "";
  static const std::regex log_line(R"((test|ok|failed.*|ignored.*) stream_and_hook_check_deliver_exactly_once)");
  std::istringstream lines(logged);
  for (std::string line; std::getline(lines, line);) EXPECT_TRUE(std::regex_match(line, log_line)) << logged;
}

INSTANTIATE_TEST_SUITE_P(Reports, FailingStdout, ::testing::ValuesIn(REPORTS),
                         [](const ::testing::TestParamInfo<OutputCase>& info) { return std::string(info.param.name); });

// The race itself, run to its end with nowhere to report: the JUnit document is written
// only once the test has passed.
TEST(FailingStdoutRace, RaceRunToItsEndIsAnOutputError) {
  const platform::TempDir temp = platform::TempDir::create();
  const ExeResult result = run_redirected(">/dev/full", {"-Z", "unstable-options", "--format", "junit"},
                                          {{"TMPDIR", temp.path().string()}});
  EXPECT_EQ(result.status, 101);
  EXPECT_TRUE(result.err.starts_with(ERROR_HEAD) && result.err.ends_with(os_error_tail(ENOSPC))) << result.err;
  EXPECT_TRUE(std::filesystem::is_empty(temp.path()));
}

}  // namespace
}  // namespace skorrel::testing
