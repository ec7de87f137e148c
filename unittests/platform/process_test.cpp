#include "platform/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "platform/file_io.h"
#include "platform/temp_dir.h"
#include "unittests/support/scoped_env.h"

namespace skorrel::platform {
namespace {

namespace fs = std::filesystem;

Command shell(const std::string& script) {
  Command command("/bin/sh");
  command.arg("-c").arg(script).arg("sh");
  return command;
}

ChildOutput run(Command command) {
  command.stdout_mode = Stdio::pipe;
  command.stderr_mode = Stdio::pipe;
  return Child::spawn(command).wait_with_output();
}

std::size_t open_descriptor_count() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

TEST(Process, ArgumentsReachChildVerbatim) {
  Command command = shell("printf '%s|' \"$@\"");
  command.arg("two words").arg("").arg("it's \"quoted\"").arg("$HOME");
  const ChildOutput output = run(command);
  EXPECT_EQ(output.out, "two words||it's \"quoted\"|$HOME|");
  EXPECT_EQ(output.code, 0);
}

TEST(Process, EnvironmentInheritedWithOverridesInOrder) {
  testing::ScopedEnv inherited("SKORREL_T_INHERITED", "from parent");
  testing::ScopedEnv replaced("SKORREL_T_REPLACED", "old");
  Command command = shell(
      "printf '%s,%s,%s,' \"$SKORREL_T_INHERITED\" \"$SKORREL_T_REPLACED\" \"$SKORREL_T_TWICE\";"
      "env | grep -c '^SKORREL_T_REPLACED='");
  command.set_env("SKORREL_T_REPLACED", "new")
      .set_env("SKORREL_T_TWICE", "first")
      .set_env("SKORREL_T_TWICE", "second=with equals");
  const ChildOutput output = run(command);
  EXPECT_EQ(output.out, "from parent,new,second=with equals,1\n");
}

TEST(Process, BadEnvironmentNameIsAnErrorNotACrash) {
  for (const std::string& name : {std::string(), std::string("A=B"), std::string("A\0B", 3)}) {
    Command command = shell("exit 0");
    command.set_env(name, "x");
    EXPECT_THROW(Child::spawn(command), OsError) << name;
  }
}

struct StdioCase {
  int stream;
  Stdio mode;
};

void PrintTo(const StdioCase& c, std::ostream* out) {
  const char* modes[] = {"inherit", "null", "pipe"};
  *out << "fd " << c.stream << " " << modes[static_cast<int>(c.mode)];
}

class ProcessStdio : public ::testing::TestWithParam<StdioCase> {};

// The child reports what its descriptor is connected to through a file, so that the stream
// under test stays free for the mode under test.
TEST_P(ProcessStdio, StreamConnectedAsAsked) {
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
    Modes, ProcessStdio,
    ::testing::Values(StdioCase{0, Stdio::inherit}, StdioCase{0, Stdio::null}, StdioCase{0, Stdio::pipe},
                      StdioCase{1, Stdio::inherit}, StdioCase{1, Stdio::null}, StdioCase{1, Stdio::pipe},
                      StdioCase{2, Stdio::inherit}, StdioCase{2, Stdio::null}, StdioCase{2, Stdio::pipe}));

TEST(Process, PipesCarryDataBothWays) {
  Command command = shell("cat; echo done >&2");
  command.stdin_mode = Stdio::pipe;
  command.stdout_mode = Stdio::pipe;
  command.stderr_mode = Stdio::pipe;
  Child child = Child::spawn(command);
  std::optional<Pipe> in = child.take_stdin();
  ASSERT_TRUE(in.has_value());
  in->write_all(std::string("line one\n\0binary", 16));
  in.reset();  // end of the child's input
  const ChildOutput output = child.wait_with_output();
  EXPECT_EQ(output.out, std::string("line one\n\0binary", 16));
  EXPECT_EQ(output.err, "done\n");
  EXPECT_EQ(output.code, 0);
}

class ExitCode : public ::testing::TestWithParam<int> {};

TEST_P(ExitCode, ReportedAndRemembered) {
  Child child = Child::spawn(shell("exit " + std::to_string(GetParam())));
  EXPECT_EQ(child.wait(), GetParam());
  EXPECT_EQ(child.wait(), GetParam());
  const ExitCheck check = child.try_wait();
  EXPECT_EQ(check.state, ExitCheck::State::exited);
  EXPECT_EQ(check.code, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Codes, ExitCode, ::testing::Values(0, 3, 255));

TEST(Process, KilledChildHasNoExitCode) {
  Child child = Child::spawn(shell("exec sleep 60"));
  EXPECT_EQ(child.try_wait().state, ExitCheck::State::running);
  child.kill();
  EXPECT_EQ(child.wait(), -1);
  const ExitCheck check = child.try_wait();
  EXPECT_EQ(check.state, ExitCheck::State::exited);
  EXPECT_EQ(check.code, -1);
}

TEST(Process, TryWaitFailsWhenChildIsGone) {
  Child child = Child::spawn(shell("exit 0"));
  // Reaped behind the handle's back: the check can no longer learn anything.
  int status = 0;
  ASSERT_EQ(::waitpid(static_cast<pid_t>(child.id()), &status, 0), static_cast<pid_t>(child.id()));
  const ExitCheck check = child.try_wait();
  EXPECT_EQ(check.state, ExitCheck::State::failed);
  EXPECT_EQ(check.error, std::strerror(ECHILD));
  EXPECT_THROW(child.wait(), OsError);
}

TEST(Process, KillAfterExitIsFine) {
  Child child = Child::spawn(shell("exit 4"));
  EXPECT_EQ(child.wait(), 4);
  EXPECT_NO_THROW(child.kill());
  EXPECT_NO_THROW(child.kill());
  EXPECT_EQ(child.wait(), 4);
}

TEST(Process, MissingProgramIsOsErrorWithSystemText) {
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
TEST(Process, SpawnsWhileOurStandardStreamsAreClosed) {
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

TEST(Process, ReleasedChildKeepsRunning) {
  pid_t pid = 0;
  {
    Child child = Child::spawn(shell("exec sleep 60"));
    pid = static_cast<pid_t>(child.id());
  }
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), 0) << "the child ended with its handle";
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

}  // namespace
}  // namespace skorrel::platform
