// Tests platform/process_win32.cpp against a real child (child_win32.cpp).

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"

namespace skorrel::platform {
namespace {

Command child(std::string mode) {
  Command command(PLATFORM_TEST_CHILD);
  command.arg(std::move(mode));
  return command;
}

ChildOutput run(Command command) {
  command.stdout_mode = Stdio::pipe;
  command.stderr_mode = Stdio::pipe;
  return Child::spawn(command).wait_with_output();
}

TEST(ProcessWin32, ArgumentsSurviveTheCommandLine) {
  const std::vector<std::string> args = {
      "plain",         "two words", "",        "it's \"quoted\"", "back\\slash\\",   "\\\\server\\share\\",
      "a\\\"b",        "tab\there", "\"",      "\\",              "trailing\\\\",    "new\nline",
      "caf\xc3\xa9",   "%PATH%",    "^&|<>",   "{\"a\":1}",       "  ",              "\\\"\\\\\"",
  };
  Command command = child("args");
  std::string expected;
  for (const std::string& arg : args) {
    command.arg(arg);
    expected += arg + "|";
  }
  const ChildOutput output = run(command);
  EXPECT_EQ(output.out, expected);
  EXPECT_EQ(output.code, 0);
}

TEST(ProcessWin32, ProgramNameWithQuoteIsRefused) {
  EXPECT_THROW(Child::spawn(Command("C:\\a\"b.exe")), OsError);
}

TEST(ProcessWin32, MissingProgramIsOsErrorNamingIt) {
  try {
    Child::spawn(Command("Z:\\no\\such\\program-skorrel.exe"));
    FAIL() << "spawned a missing program";
  } catch (const OsError& error) {
    EXPECT_NE(std::string(error.what()).find("spawn Z:\\no\\such\\program-skorrel.exe: "), std::string::npos)
        << error.what();
    EXPECT_NE(error.code(), 0);
  }
}

TEST(ProcessWin32, EnvironmentOverridesIgnoreCaseAndApplyInOrder) {
  ::SetEnvironmentVariableW(L"SKORREL_T_INHERITED", L"from parent");
  ::SetEnvironmentVariableW(L"SKORREL_T_REPLACED", L"old");
  ::SetEnvironmentVariableW(L"SKORREL_T_REMOVED", L"gone?");
  Command command = child("env");
  command.arg("SKORREL_T_INHERITED").arg("SKORREL_T_REPLACED").arg("SKORREL_T_TWICE").arg("SKORREL_T_REMOVED");
  command.set_env("skorrel_t_replaced", "new")
      .set_env("SKORREL_T_TWICE", "first")
      .set_env("Skorrel_T_Twice", "second=with equals");
  command.remove_env.push_back("skorrel_t_removed");
  const ChildOutput output = run(command);
  EXPECT_EQ(output.out, "from parent|new|second=with equals|<unset>|");
  ::SetEnvironmentVariableW(L"SKORREL_T_INHERITED", nullptr);
  ::SetEnvironmentVariableW(L"SKORREL_T_REPLACED", nullptr);
  ::SetEnvironmentVariableW(L"SKORREL_T_REMOVED", nullptr);
}

TEST(ProcessWin32, BadEnvironmentNamesAreRefused) {
  for (const char* name : {"", "A=B"}) {
    Command command = child("env");
    command.set_env(name, "x");
    EXPECT_THROW(Child::spawn(command), OsError) << name;
  }
}

struct ExitCase {
  std::uint32_t status;
  std::int32_t code;
};

class ExitCodes : public ::testing::TestWithParam<ExitCase> {};

// Windows statuses are unsigned 32-bit; from 2^31 on they read as negative numbers.
TEST_P(ExitCodes, ReadAsSigned32Bit) {
  Command command = child("exit");
  command.arg(std::to_string(GetParam().status));
  EXPECT_EQ(run(command).code, GetParam().code);
}

INSTANTIATE_TEST_SUITE_P(Statuses, ExitCodes,
                         ::testing::Values(ExitCase{0, 0}, ExitCase{101, 101}, ExitCase{0x7FFFFFFF, 0x7FFFFFFF},
                                           ExitCase{0x80000000u, INT32_MIN}, ExitCase{0xC0000409u, -1073740791},
                                           ExitCase{3221225477u, -1073741819}, ExitCase{0xFFFFFFFFu, -1}));

TEST(ProcessWin32, TryWaitRunningThenExited) {
  Command command = child("wait-stdin");
  command.stdin_mode = Stdio::pipe;
  Child running = Child::spawn(command);
  EXPECT_EQ(running.try_wait().state, ExitCheck::State::running);
  running.take_stdin().reset();  // the end of its input lets it finish
  EXPECT_EQ(running.wait(), 0);
  const ExitCheck check = running.try_wait();
  EXPECT_EQ(check.state, ExitCheck::State::exited);
  EXPECT_EQ(check.code, 0);
}

TEST(ProcessWin32, TryWaitOnAMovedFromChildFails) {
  Child original = Child::spawn(child("exit").arg("0"));
  Child moved = std::move(original);
  // A moved-from child has no process to ask about.
  const ExitCheck check = original.try_wait();
  EXPECT_EQ(check.state, ExitCheck::State::failed);
  EXPECT_FALSE(check.error.empty());
  moved.wait();
}

TEST(ProcessWin32, KillEndsWithStatusOneAndAnEndedChildIsNoError) {
  Command command = child("wait-stdin");
  command.stdin_mode = Stdio::pipe;
  Child running = Child::spawn(command);
  running.kill();
  EXPECT_EQ(running.wait(), 1);
  EXPECT_NO_THROW(running.kill());

  Child ended = Child::spawn(child("exit").arg("7"));
  // Its end is seen by the kill itself here, not by a wait first.
  while (ended.try_wait().state == ExitCheck::State::running) ::Sleep(1);
  EXPECT_NO_THROW(ended.kill());
  EXPECT_EQ(ended.wait(), 7);
}

TEST(ProcessWin32, WriteToAnExitedChildIsAnError) {
  Command command = child("exit");
  command.arg("0");
  command.stdin_mode = Stdio::pipe;
  Child ended = Child::spawn(command);
  std::optional<Pipe> in = ended.take_stdin();
  ASSERT_TRUE(in);
  ended.wait();
  try {
    in->write_all("token\n");
    FAIL() << "wrote to a child that has exited";
  } catch (const OsError& error) {
    EXPECT_TRUE(error.code() == ERROR_NO_DATA || error.code() == ERROR_BROKEN_PIPE) << error.what();
  }
}

TEST(ProcessWin32, StdinRoundTripAndNullDevice) {
  Command command = child("cat");
  command.stdin_mode = Stdio::pipe;
  command.stdout_mode = Stdio::pipe;
  Child cat = Child::spawn(command);
  cat.take_stdin()->write_all(std::string("a\0b\r\n\xff", 6));
  EXPECT_EQ(cat.wait_with_output().out, std::string("a\0b\r\n\xff", 6));

  Command from_null = child("cat");
  from_null.stdin_mode = Stdio::null;
  const ChildOutput output = run(from_null);
  EXPECT_EQ(output.out, "");
  EXPECT_EQ(output.code, 0);
}

// Far more than a pipe holds: draining one stream while the child blocks on the other
// would never end.
TEST(ProcessWin32, DrainsBothStreamsTogether) {
  Command command = child("flood");
  command.arg(std::to_string(1 << 20));
  const ChildOutput output = run(command);
  EXPECT_EQ(output.out, std::string(1 << 20, 'o'));
  EXPECT_EQ(output.err, std::string(1 << 20, 'e'));
  EXPECT_EQ(output.code, 0);
}

TEST(ProcessWin32, OurPipeEndsAreNotInheritable) {
  Command command = child("cat");
  command.stdin_mode = Stdio::pipe;
  command.stdout_mode = Stdio::pipe;
  command.stderr_mode = Stdio::pipe;
  Child cat = Child::spawn(command);
  std::optional<Pipe> pipes[] = {cat.take_stdin(), cat.take_stdout(), cat.take_stderr()};
  for (const std::optional<Pipe>& pipe : pipes) {
    ASSERT_TRUE(pipe);
    DWORD flags = 0;
    ASSERT_TRUE(::GetHandleInformation(reinterpret_cast<HANDLE>(pipe->native_handle()), &flags));
    EXPECT_EQ(flags & HANDLE_FLAG_INHERIT, 0u);
  }
  pipes[0].reset();
  cat.wait();
}

// Children started at the same time on two threads: a child that lingers must never hold a
// pipe meant for another, or that other pipe would not end when its own child does. The end
// is checked without blocking: once child A has exited, its stdout pipe must be broken.
TEST(ProcessWin32, ConcurrentSpawnsKeepTheirPipesApart) {
  constexpr int ROUNDS = 15;
  std::atomic<bool> done{false};
  std::vector<Child> lingering;
  std::vector<Pipe> lingering_inputs;
  std::thread spawner([&] {
    while (!done.load()) {
      Command command = child("wait-stdin");
      command.stdin_mode = Stdio::pipe;
      command.stdout_mode = Stdio::pipe;
      Child b = Child::spawn(command);
      lingering_inputs.push_back(std::move(*b.take_stdin()));
      lingering.push_back(std::move(b));
    }
  });
  int leaked = 0;
  for (int round = 0; round < ROUNDS; ++round) {
    Command command = child("exit");
    command.arg("0");
    command.stdout_mode = Stdio::pipe;
    Child a = Child::spawn(command);
    std::optional<Pipe> out = a.take_stdout();
    a.wait();
    DWORD available = 0;
    if (::PeekNamedPipe(reinterpret_cast<HANDLE>(out->native_handle()), nullptr, 0, nullptr, &available, nullptr)) {
      ++leaked;  // still open somewhere: a lingering child holds its write end
    } else {
      EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
    }
  }
  done = true;
  spawner.join();
  EXPECT_EQ(leaked, 0);
  EXPECT_FALSE(lingering.empty());
  lingering_inputs.clear();
  for (Child& b : lingering) EXPECT_EQ(b.wait(), 0);
}

}  // namespace
}  // namespace skorrel::platform
