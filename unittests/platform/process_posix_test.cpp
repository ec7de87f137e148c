// What platform/process_posix.cpp does beyond the common contract (process_test.cpp): the
// descriptors a child gets, its signal state, reaping, and running with standard streams
// closed.

#include "platform/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "platform/file_io.h"
#include "platform/temp_dir.h"

namespace skorrel::platform {
namespace {

namespace fs = std::filesystem;

Command shell(const std::string& script) {
  Command command("/bin/sh");
  command.arg("-c").arg(script).arg("sh");
  return command;
}

std::size_t open_descriptor_count() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// A replaced variable is there once, not once per value it had.
TEST(ProcessPosix, OverriddenVariableIsNotDuplicated) {
  Command command = shell("env | grep -c '^SKORREL_T_REPLACED='");
  command.set_env("SKORREL_T_REPLACED", "first").set_env("SKORREL_T_REPLACED", "second");
  command.stdout_mode = Stdio::pipe;
  EXPECT_EQ(Child::spawn(command).wait_with_output().out, "1\n");
}

struct StdioCase {
  int stream;
  Stdio mode;
};

void PrintTo(const StdioCase& c, std::ostream* out) {
  const char* modes[] = {"inherit", "null", "pipe"};
  *out << "fd " << c.stream << " " << modes[static_cast<int>(c.mode)];
}

class ProcessStdioPosix : public ::testing::TestWithParam<StdioCase> {};

// The child reports what its descriptor is connected to through a file, so that the stream
// under test stays free for the mode under test.
TEST_P(ProcessStdioPosix, StreamConnectedAsAsked) {
  const StdioCase& c = GetParam();
  const std::string fd = std::to_string(c.stream);
  std::error_code error;
  const fs::path ours = fs::read_symlink("/proc/self/fd/" + fd, error);
  if (c.mode == Stdio::inherit && error) GTEST_SKIP() << "this process has no fd " << fd;

  const TempDir dir = TempDir::create();
  // Looked up before any redirection, which the shell may apply to its own descriptors.
  Command command =
      shell("target=$(readlink /proc/$$/fd/" + fd + "); printf '%s\\n' \"$target\" > \"$REPORT\"");
  command.set_env("REPORT", (dir.path() / "report").string());
  Stdio* modes[] = {&command.stdin_mode, &command.stdout_mode, &command.stderr_mode};
  *modes[c.stream] = c.mode;
  Child child = Child::spawn(command);
  const std::optional<Pipe> taken[] = {child.take_stdin(), child.take_stdout(), child.take_stderr()};
  for (int stream = 0; stream < 3; ++stream) {
    EXPECT_EQ(taken[stream].has_value(), stream == c.stream && c.mode == Stdio::pipe) << stream;
  }
  EXPECT_EQ(child.wait(), 0);

  const std::string report = read_file(dir.path() / "report");
  switch (c.mode) {
    case Stdio::inherit:
      EXPECT_EQ(report, ours.string() + "\n");
      break;
    case Stdio::null:
      EXPECT_EQ(report, "/dev/null\n");
      break;
    case Stdio::pipe:
      EXPECT_EQ(report.rfind("pipe:", 0), 0u) << report;
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, ProcessStdioPosix,
    ::testing::Values(StdioCase{0, Stdio::inherit}, StdioCase{0, Stdio::null}, StdioCase{0, Stdio::pipe},
                      StdioCase{1, Stdio::inherit}, StdioCase{1, Stdio::null}, StdioCase{1, Stdio::pipe},
                      StdioCase{2, Stdio::inherit}, StdioCase{2, Stdio::null}, StdioCase{2, Stdio::pipe}));

TEST(ProcessPosix, TryWaitFailsWhenChildIsGone) {
  Child child = Child::spawn(shell("exit 0"));
  // Reaped behind the handle's back: the check can no longer learn anything.
  int status = 0;
  ASSERT_EQ(::waitpid(static_cast<pid_t>(child.id()), &status, 0), static_cast<pid_t>(child.id()));
  const ExitCheck check = child.try_wait();
  EXPECT_EQ(check.state, ExitCheck::State::failed);
  EXPECT_EQ(check.error, std::strerror(ECHILD));
  EXPECT_THROW(child.wait(), OsError);
}

TEST(ProcessPosix, MissingProgramIsEnoentAndLeaksNoDescriptor) {
  Command command("/nonexistent/skorrel-no-such-program");
  command.stdin_mode = Stdio::pipe;
  command.stdout_mode = Stdio::pipe;
  command.stderr_mode = Stdio::pipe;
  const std::size_t before = open_descriptor_count();
  try {
    (void)Child::spawn(command);
    FAIL() << "spawned a missing program";
  } catch (const OsError& error) {
    EXPECT_EQ(error.code(), ENOENT);
    const std::string text = error.what();
    EXPECT_NE(text.find(std::strerror(ENOENT)), std::string::npos) << text;
    EXPECT_NE(text.find("skorrel-no-such-program"), std::string::npos) << text;
  }
  EXPECT_EQ(open_descriptor_count(), before) << "pipe ends leaked by the failed spawn";
}

// With our own standard input and output closed, new pipe ends land on descriptors 0 and 1,
// where the child's set-up of its other streams would overwrite them.
TEST(ProcessPosix, SpawnsWhileOurStandardStreamsAreClosed) {
  const int saved_in = ::dup(STDIN_FILENO);
  const int saved_out = ::dup(STDOUT_FILENO);
  ASSERT_GE(saved_in, 0);
  ASSERT_GE(saved_out, 0);
  std::fflush(stdout);
  ::close(STDIN_FILENO);
  ::close(STDOUT_FILENO);
  std::optional<Child> child;
  std::string spawn_error;
  try {
    Command command = shell("printf 'to stderr' >&2");
    command.stdin_mode = Stdio::null;
    command.stdout_mode = Stdio::null;
    command.stderr_mode = Stdio::pipe;
    child.emplace(Child::spawn(command));
  } catch (const OsError& error) {
    spawn_error = error.what();
  }
  ::dup2(saved_in, STDIN_FILENO);
  ::dup2(saved_out, STDOUT_FILENO);
  ::close(saved_in);
  ::close(saved_out);

  ASSERT_TRUE(child.has_value()) << spawn_error;
  const ChildOutput output = child->wait_with_output();
  EXPECT_EQ(output.err, "to stderr");
  EXPECT_EQ(output.code, 0);
}

TEST(ProcessPosix, ChildStartsWithDefaultSigpipe) {
  // `yes | head` in a child only ends because yes dies of SIGPIPE; our own ignored SIGPIPE
  // must not be handed down.
  Command command = shell("grep '^SigIgn:' /proc/$$/status");
  command.stdout_mode = Stdio::pipe;
  const ChildOutput output = Child::spawn(command).wait_with_output();
  ASSERT_EQ(output.out.rfind("SigIgn:", 0), 0u) << output.out;
  const unsigned long long ignored = std::stoull(output.out.substr(7), nullptr, 16);
  EXPECT_EQ(ignored & (1ULL << (SIGPIPE - 1)), 0u) << output.out;
}

class ProcessSignalPosix : public ::testing::TestWithParam<bool> {};

// With and without a process tree of its own, whose end is seen without reaping it
// (process_posix.cpp): two ways of reading the status.
TEST_P(ProcessSignalPosix, AChildEndedByASignalNamesItInItsStatus) {
  Command terminated = shell("kill -TERM $$; sleep 5");
  terminated.own_process_tree = GetParam();
  Child child = Child::spawn(terminated);
  EXPECT_EQ(child.wait(), -1);
  const ExitCheck check = child.try_wait();
  EXPECT_EQ(check.state, ExitCheck::State::exited);
  EXPECT_EQ(check.code, -1);
  EXPECT_EQ(check.signal, SIGTERM);

  Command waiting = shell("read line");
  waiting.own_process_tree = GetParam();
  waiting.stdin_mode = Stdio::pipe;
  waiting.stdout_mode = Stdio::pipe;
  Child killed = Child::spawn(waiting);
  killed.kill();
  const ChildOutput output = killed.run_to_end("");
  EXPECT_EQ(output.code, -1);
  EXPECT_EQ(output.signal, SIGKILL);

  // The code a shell gives for a death by a signal is an exit code like any other.
  Command exited = shell("exit 143");
  exited.own_process_tree = GetParam();
  exited.stdout_mode = Stdio::pipe;
  const ChildOutput exit_output = Child::spawn(exited).wait_with_output();
  EXPECT_EQ(exit_output.code, 143);
  EXPECT_EQ(exit_output.signal, std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Trees, ProcessSignalPosix, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "own_tree" : "no_tree");
                         });

TEST(ProcessPosix, SignalsAreNamedAsStraceAndTheShellNameThem) {
  EXPECT_EQ(signal_name(SIGSEGV), "SIGSEGV");
  EXPECT_EQ(signal_name(SIGKILL), "SIGKILL");
  // glibc has no abbreviation for a real-time signal.
  EXPECT_EQ(signal_name(SIGRTMIN), "signal " + std::to_string(SIGRTMIN));
}

// The signals this process ignores at the spawn, as under nohup or in a shell's background
// job: inherited unless the command asks for their default action.
std::uint64_t ignored_signals_of_child(bool default_interrupt_signals) {
  constexpr int INTERRUPTS[] = {SIGINT, SIGTERM, SIGHUP};
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction saved[3] {};
  for (int i = 0; i < 3; ++i) ::sigaction(INTERRUPTS[i], &ignore, &saved[i]);
  Command command = shell("grep '^SigIgn:' /proc/$$/status");
  command.default_interrupt_signals = default_interrupt_signals;
  command.stdout_mode = Stdio::pipe;
  std::optional<Child> child;
  try {
    child.emplace(Child::spawn(command));
  } catch (...) {
    for (int i = 0; i < 3; ++i) ::sigaction(INTERRUPTS[i], &saved[i], nullptr);
    throw;
  }
  for (int i = 0; i < 3; ++i) ::sigaction(INTERRUPTS[i], &saved[i], nullptr);
  const ChildOutput output = child->wait_with_output();
  if (output.out.rfind("SigIgn:", 0) != 0) {
    ADD_FAILURE() << output.out;
    return 0;
  }
  return std::stoull(output.out.substr(7), nullptr, 16);
}

TEST(ProcessPosix, InterruptSignalsIgnoredHereAreIgnoredInTheChildUnlessAskedOtherwise) {
  const std::uint64_t interrupts = (1ULL << (SIGINT - 1)) | (1ULL << (SIGTERM - 1)) | (1ULL << (SIGHUP - 1));
  EXPECT_EQ(ignored_signals_of_child(false) & interrupts, interrupts);
  EXPECT_EQ(ignored_signals_of_child(true) & interrupts, 0u);
}

}  // namespace
}  // namespace skorrel::platform
