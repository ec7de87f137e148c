// The contract of platform/process.h, the same on every system, against test_child.cpp.

#include "platform/process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "os_probe.h"
#include "platform/temp_dir.h"
#include "test_child.h"
#include "unittests/support/scoped_env.h"

namespace skorrel::platform {
namespace {

using testing::finish_or_unblock;
using testing::run_piped;
using testing::test_child;

std::string read_to_end(Pipe& pipe) {
  std::string bytes;
  char buffer[4096];
  while (const std::size_t got = pipe.read(buffer, sizeof buffer)) bytes.append(buffer, got);
  return bytes;
}

// Characters that shells, the Windows command-line parser or the C runtime treat specially.
TEST(Process, ArgumentsReachTheChildVerbatim) {
  const std::vector<std::string> args = {
      "plain",       "two words", "",      "it's \"quoted\"", "back\\slash\\",   "\\\\server\\share\\",
      "a\\\"b",      "tab\there", "\"",    "\\",              "trailing\\\\",    "new\nline",
      "caf\xc3\xa9", "%PATH%",    "^&|<>", "{\"a\":1}",       "  ",              "\\\"\\\\\"",
      "$HOME",       "*",         "-",     "--flag=value",
  };
  Command command = test_child("args");
  std::string expected;
  for (const std::string& arg : args) {
    command.arg(arg);
    expected += arg + "|";
  }
  const ChildOutput output = run_piped(command);
  EXPECT_EQ(output.out, expected);
  EXPECT_EQ(output.code, 0);
}

TEST(Process, EnvironmentInheritedWithRemovalsAndOverridesInOrder) {
  skorrel::testing::ScopedEnv inherited("SKORREL_T_INHERITED", "from parent");
  skorrel::testing::ScopedEnv replaced("SKORREL_T_REPLACED", "old");
  skorrel::testing::ScopedEnv removed("SKORREL_T_REMOVED", "gone?");
  Command command = test_child("env");
  command.arg("SKORREL_T_INHERITED").arg("SKORREL_T_REPLACED").arg("SKORREL_T_TWICE").arg("SKORREL_T_REMOVED");
  command.set_env("SKORREL_T_REPLACED", "new")
      .set_env("SKORREL_T_TWICE", "first")
      .set_env("SKORREL_T_TWICE", "second=with equals");
  command.remove_env.push_back("SKORREL_T_REMOVED");
  EXPECT_EQ(run_piped(command).out, "from parent|new|second=with equals|<unset>|");
}

struct BadCommandCase {
  const char* label;
  Command command;
};

void PrintTo(const BadCommandCase& c, std::ostream* out) { *out << c.label; }

class BadCommand : public ::testing::TestWithParam<BadCommandCase> {};

// What no system can pass on is an error, never a crash or a cut-short value.
TEST_P(BadCommand, IsAnOsErrorNamingTheProgram) {
  try {
    (void)Child::spawn(GetParam().command);
    FAIL() << "spawned";
  } catch (const OsError& error) {
    EXPECT_EQ(std::string(error.what()).rfind("spawn " + GetParam().command.program + ": ", 0), 0u) << error.what();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadCommand,
    ::testing::Values(BadCommandCase{"empty_env_name", test_child("env").set_env("", "x")},
                      BadCommandCase{"env_name_with_equals", test_child("env").set_env("A=B", "x")},
                      BadCommandCase{"env_name_with_nul", test_child("env").set_env(std::string("A\0B", 3), "x")},
                      BadCommandCase{"env_value_with_nul", test_child("env").set_env("A", std::string("x\0y", 3))},
                      BadCommandCase{"argument_with_nul", test_child("args").arg(std::string("x\0y", 3))}),
    [](const ::testing::TestParamInfo<BadCommandCase>& info) { return std::string(info.param.label); });

TEST(Process, MissingProgramIsAnOsErrorWithTheSystemsText) {
  const TempDir dir = TempDir::create();
  Command command((dir.path() / "skorrel-no-such-program").string());
  command.stdin_mode = Stdio::pipe;
  command.stdout_mode = Stdio::pipe;
  command.stderr_mode = Stdio::pipe;
  try {
    (void)Child::spawn(command);
    FAIL() << "spawned a missing program";
  } catch (const OsError& error) {
    EXPECT_NE(error.code(), 0);
    EXPECT_EQ(std::string(error.what()), "spawn " + command.program + ": " + describe_os_error(error.code()) +
                                             " (os error " + std::to_string(error.code()) + ")");
  }
}

TEST(Process, PipesCarryBytesBothWays) {
  const std::string bytes("line one\n\0binary\r\n\xff", 20);
  Command command = test_child("cat");
  command.stdin_mode = Stdio::pipe;
  command.stdout_mode = Stdio::pipe;
  command.stderr_mode = Stdio::pipe;
  Child cat = Child::spawn(command);
  std::optional<Pipe> in = cat.take_stdin();
  ASSERT_TRUE(in.has_value());
  in->write_all(bytes);
  in.reset();  // the end of the child's input
  const ChildOutput output = cat.wait_with_output();
  EXPECT_EQ(output.out, bytes);
  EXPECT_EQ(output.err, "");
  EXPECT_EQ(output.code, 0);
}

TEST(Process, NullDevicesGiveNothingAndTakeEverything) {
  Command command = test_child("cat");
  command.stdin_mode = Stdio::null;
  ChildOutput output = run_piped(command);
  EXPECT_EQ(output.out, "");
  EXPECT_EQ(output.code, 0);

  Command discarded = test_child("flood").arg("100000").arg("out");
  discarded.stdout_mode = Stdio::null;
  discarded.stderr_mode = Stdio::null;
  EXPECT_EQ(Child::spawn(discarded).wait(), 0);
}

TEST(Process, OurPipeEndsAreNotInherited) {
  Command command = test_child("wait-stdin");
  command.stdin_mode = Stdio::pipe;
  command.stdout_mode = Stdio::pipe;
  command.stderr_mode = Stdio::pipe;
  Child child = Child::spawn(command);
  std::optional<Pipe> pipes[] = {child.take_stdin(), child.take_stdout(), child.take_stderr()};
  for (const std::optional<Pipe>& pipe : pipes) {
    ASSERT_TRUE(pipe.has_value());
    EXPECT_FALSE(testing::is_inheritable(*pipe));
  }
  EXPECT_FALSE(child.take_stdin().has_value()) << "taken twice";
  pipes[0].reset();
  EXPECT_EQ(child.wait(), 0);
}

class ExitCode : public ::testing::TestWithParam<int> {};

TEST_P(ExitCode, ReportedAndRemembered) {
  Child child = Child::spawn(test_child("exit").arg(std::to_string(GetParam())));
  EXPECT_EQ(child.wait(), GetParam());
  EXPECT_EQ(child.wait(), GetParam());
  const ExitCheck check = child.try_wait();
  EXPECT_EQ(check.state, ExitCheck::State::exited);
  EXPECT_EQ(check.code, GetParam());
  EXPECT_EQ(check.signal, std::nullopt);
  const ChildOutput output = run_piped(test_child("exit").arg(std::to_string(GetParam())));
  EXPECT_EQ(output.code, GetParam());
  EXPECT_EQ(output.signal, std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Codes, ExitCode, ::testing::Values(0, 3, 101, 255));

TEST(Process, ASignalNumberWithoutANameIsGivenAsTheNumber) {
  EXPECT_EQ(signal_name(0), "signal 0");
  EXPECT_EQ(signal_name(200), "signal 200");
}

TEST(Process, TryWaitSeesRunningThenExited) {
  Command command = test_child("wait-stdin");
  command.stdin_mode = Stdio::pipe;
  Child running = Child::spawn(command);
  EXPECT_EQ(running.try_wait().state, ExitCheck::State::running);
  running.take_stdin().reset();  // the end of its input lets it finish
  EXPECT_EQ(running.wait(), 0);
  const ExitCheck check = running.try_wait();
  EXPECT_EQ(check.state, ExitCheck::State::exited);
  EXPECT_EQ(check.code, 0);
}

TEST(Process, MovedFromChildHasNoProcess) {
  Child original = Child::spawn(test_child("exit").arg("0"));
  Child moved = std::move(original);
  const ExitCheck check = original.try_wait();
  EXPECT_EQ(check.state, ExitCheck::State::failed);
  EXPECT_FALSE(check.error.empty());
  EXPECT_THROW(original.wait(), OsError);
  EXPECT_THROW(original.kill(), OsError);
  EXPECT_THROW(original.wait_with_output(), OsError);
  EXPECT_THROW(original.run_to_end("input"), OsError);
  EXPECT_FALSE(original.has_stdin());
  EXPECT_FALSE(original.take_stdout().has_value());
  EXPECT_EQ(original.id(), 0u);
  EXPECT_EQ(moved.wait(), 0);
}

TEST(Process, KillEndsARunningChild) {
  Command command = test_child("wait-stdin");
  command.stdin_mode = Stdio::pipe;
  Child running = Child::spawn(command);
  EXPECT_EQ(running.try_wait().state, ExitCheck::State::running);
  running.kill();
  EXPECT_EQ(running.wait(), testing::killed_exit_code());
  const ExitCheck check = running.try_wait();
  EXPECT_EQ(check.state, ExitCheck::State::exited);
  EXPECT_EQ(check.code, testing::killed_exit_code());
  EXPECT_NO_THROW(running.kill());
}

TEST(Process, KillAfterTheEndIsFine) {
  Child child = Child::spawn(test_child("exit").arg("4"));
  EXPECT_EQ(child.wait(), 4);
  EXPECT_NO_THROW(child.kill());
  EXPECT_NO_THROW(child.kill());
  EXPECT_EQ(child.wait(), 4);
}

// A child that is let go is not ended with its handle: it still answers on its pipes.
// Let go of, the child (and the tree it may own) runs on: it still answers on its pipes.
TEST(Process, ReleasedChildKeepsRunning) {
  for (const bool own_tree : {false, true}) {
    Command command = test_child("cat");
    command.stdin_mode = Stdio::pipe;
    command.stdout_mode = Stdio::pipe;
    command.own_process_tree = own_tree;
    std::optional<Pipe> in;
    std::optional<Pipe> out;
    {
      Child child = Child::spawn(command);
      in = child.take_stdin();
      out = child.take_stdout();
    }
    ASSERT_TRUE(in && out) << "own tree: " << own_tree;
    in->write_all("ping");
    char buffer[4];
    std::size_t got = 0;
    while (got < sizeof buffer) {
      const std::size_t now = out->read(buffer + got, sizeof buffer - got);
      if (now == 0) break;
      got += now;
    }
    EXPECT_EQ(std::string(buffer, got), "ping") << "own tree: " << own_tree;
    in.reset();
    EXPECT_EQ(read_to_end(*out), "") << "own tree: " << own_tree;
  }
}

TEST(ProcessPipe, WriteToAnExitedChildIsAnOsError) {
  Command command = test_child("exit").arg("0");
  command.stdin_mode = Stdio::pipe;
  Child child = Child::spawn(command);
  std::optional<Pipe> in = child.take_stdin();
  ASSERT_TRUE(in.has_value());
  EXPECT_EQ(child.wait(), 0);
  // Reaching the next line at all shows that no SIGPIPE ended this process.
  try {
    in->write_all("RACE_TOKEN_x\n");
    FAIL() << "wrote to a pipe without a reader";
  } catch (const OsError& error) {
    EXPECT_TRUE(testing::is_broken_pipe_error(error.code())) << error.what();
  }
}

// Children started at the same time on two threads: a child that lingers must never hold a
// pipe meant for another, or that other pipe would not end when its own child does.
TEST(ProcessPipe, ConcurrentSpawnsKeepTheirPipesApart) {
  constexpr int ROUNDS = 15;
  std::atomic<bool> done{false};
  std::mutex lingering_mutex;
  std::vector<Child> lingering;
  std::vector<Pipe> lingering_inputs;
  std::thread spawner([&] {
    while (!done.load()) {
      Command command = test_child("wait-stdin");
      command.stdin_mode = Stdio::pipe;
      command.stdout_mode = Stdio::pipe;
      Child b = Child::spawn(command);
      const std::lock_guard lock(lingering_mutex);
      lingering_inputs.push_back(std::move(*b.take_stdin()));
      lingering.push_back(std::move(b));
    }
  });
  const auto kill_lingering = [&] {
    const std::lock_guard lock(lingering_mutex);
    for (Child& b : lingering) b.kill();
  };
  for (int round = 0; round < ROUNDS && !HasFailure(); ++round) {
    Command command = test_child("exit").arg("0");
    command.stdout_mode = Stdio::pipe;
    Child a = Child::spawn(command);
    std::optional<Pipe> out = a.take_stdout();
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(a.wait(), 0);
    EXPECT_EQ(finish_or_unblock(kill_lingering, [&] { return read_to_end(*out); }), "") << "round " << round;
  }
  done = true;
  spawner.join();
  EXPECT_FALSE(lingering.empty());
  for (Child& b : lingering) EXPECT_EQ(b.try_wait().state, ExitCheck::State::running);
  lingering_inputs.clear();
  for (Child& b : lingering) EXPECT_EQ(b.wait(), 0);
}

class ProcessDrain : public ::testing::TestWithParam<const char*> {};

// Far more than a pipe holds, in either order: a reader that finishes one stream before it
// starts the other never ends.
TEST_P(ProcessDrain, BothStreamsOfAMebibyteEach) {
  Command command = test_child("flood").arg(std::to_string(1 << 20)).arg(GetParam());
  command.stdout_mode = Stdio::pipe;
  command.stderr_mode = Stdio::pipe;
  Child child = Child::spawn(command);
  const ChildOutput output = finish_or_unblock([&] { child.kill(); }, [&] { return child.wait_with_output(); });
  EXPECT_EQ(output.out, std::string(1 << 20, 'o'));
  EXPECT_EQ(output.err, std::string(1 << 20, 'e'));
  EXPECT_EQ(output.code, 0);
}

INSTANTIATE_TEST_SUITE_P(FirstStream, ProcessDrain, ::testing::Values("out", "err"));

constexpr std::size_t MEBIBYTE = std::size_t{1} << 20;

// Every byte value, in an order that a lost or repeated chunk would change.
std::string varied_bytes(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
  return bytes;
}

Command fully_piped(Command command) {
  command.stdin_mode = Stdio::pipe;
  command.stdout_mode = Stdio::pipe;
  command.stderr_mode = Stdio::pipe;
  return command;
}

// More output than a pipe holds before any of an input larger than a pipe holds is read: a
// caller that writes all of the input before it reads blocks for good, and so does the
// child.
TEST(ProcessRunToEnd, WritesTheInputWhileBothOutputsDrain) {
  const std::string input = varied_bytes(MEBIBYTE);
  Child child = Child::spawn(fully_piped(test_child("flood-cat").arg(std::to_string(MEBIBYTE))));
  ASSERT_TRUE(child.has_stdin());
  const ChildOutput output = finish_or_unblock([&] { child.kill(); }, [&] { return child.run_to_end(input); });
  // Compared without printing a mebibyte on failure.
  EXPECT_EQ(output.out.size(), 2 * MEBIBYTE);
  EXPECT_TRUE(output.out == std::string(MEBIBYTE, 'o') + input) << "the output is not the flood and the input";
  EXPECT_EQ(output.err.size(), MEBIBYTE);
  EXPECT_TRUE(output.err == std::string(MEBIBYTE, 'e'));
  EXPECT_EQ(output.code, 0);
  EXPECT_EQ(output.signal, std::nullopt);
  EXPECT_FALSE(output.input_error.has_value()) << output.input_error->what();
  EXPECT_FALSE(child.has_stdin());
}

// A child that ends without reading its input chose to: the run goes on to its end and
// tells, and no SIGPIPE ends this process (reaching the checks shows it).
TEST(ProcessRunToEnd, AChildThatStopsReadingEndsTheWritingNotTheRun) {
  Child child = Child::spawn(fully_piped(test_child("print").arg("out").arg("err")));
  // More than a pipe holds: the write cannot end before the child does.
  const ChildOutput output =
      finish_or_unblock([&] { child.kill(); }, [&] { return child.run_to_end(varied_bytes(MEBIBYTE)); });
  EXPECT_EQ(output.out, "out");
  EXPECT_EQ(output.err, "err");
  EXPECT_EQ(output.code, 0);
  ASSERT_TRUE(output.input_error.has_value());
  EXPECT_TRUE(testing::is_broken_pipe_error(output.input_error->code())) << output.input_error->what();
  EXPECT_EQ(std::string(output.input_error->what()).rfind("write to pipe: ", 0), 0u) << output.input_error->what();
}

TEST(ProcessRunToEnd, CarriesBytesBothWaysAndAnEmptyInputEndsAtOnce) {
  const std::string bytes("line one\n\0binary\r\n\xff", 20);
  ChildOutput output = Child::spawn(fully_piped(test_child("cat"))).run_to_end(bytes);
  EXPECT_EQ(output.out, bytes);
  EXPECT_EQ(output.err, "");
  EXPECT_EQ(output.code, 0);
  EXPECT_FALSE(output.input_error.has_value());

  // cat ends only when its input does.
  Child child = Child::spawn(fully_piped(test_child("cat")));
  output = finish_or_unblock([&] { child.kill(); }, [&] { return child.run_to_end(""); });
  EXPECT_EQ(output.out, "");
  EXPECT_EQ(output.code, 0);
  EXPECT_FALSE(output.input_error.has_value());
}

// Input with nowhere to go is the run's report, not its failure: the child runs to its end.
TEST(ProcessRunToEnd, InputWithoutAPipeIsAnInputErrorAndTheChildStillRuns) {
  Command command = test_child("print").arg("out").arg("err");
  command.stdin_mode = Stdio::null;
  command.stdout_mode = Stdio::pipe;
  command.stderr_mode = Stdio::pipe;
  Child child = Child::spawn(command);
  EXPECT_FALSE(child.has_stdin());
  const ChildOutput output = finish_or_unblock([&] { child.kill(); }, [&] { return child.run_to_end("input"); });
  EXPECT_EQ(output.out, "out");
  EXPECT_EQ(output.err, "err");
  EXPECT_EQ(output.code, 0);
  EXPECT_TRUE(output.input_error.has_value());

  // Taken, the pipe is no longer the child's to write to.
  Child taken = Child::spawn(fully_piped(test_child("wait-stdin")));
  EXPECT_TRUE(taken.has_stdin());
  std::optional<Pipe> in = taken.take_stdin();
  EXPECT_FALSE(taken.has_stdin());
  in.reset();
  const ChildOutput ended = finish_or_unblock([&] { taken.kill(); }, [&] { return taken.run_to_end("more"); });
  EXPECT_EQ(ended.code, 0);
  EXPECT_TRUE(ended.input_error.has_value());
}

TEST(ProcessPipe, WaitWithOutputClosesHeldStdin) {
  // cat ends only when its input does.
  Command command = test_child("cat");
  command.stdin_mode = Stdio::pipe;
  command.stdout_mode = Stdio::pipe;
  Child child = Child::spawn(command);
  const ChildOutput output = finish_or_unblock([&] { child.kill(); }, [&] { return child.wait_with_output(); });
  EXPECT_EQ(output.out, "");
  EXPECT_EQ(output.err, "");
  EXPECT_EQ(output.code, 0);
}

TEST(ProcessPipe, DrainPipesTakenOrAlreadyClosed) {
  Command command = test_child("print").arg("out").arg("err");
  command.stdout_mode = Stdio::pipe;
  command.stderr_mode = Stdio::pipe;
  Child child = Child::spawn(command);
  std::optional<Pipe> out = child.take_stdout();
  std::optional<Pipe> err = child.take_stderr();
  ASSERT_TRUE(out && err);
  EXPECT_FALSE(child.take_stdout().has_value());

  ChildOutput drained;
  finish_or_unblock([&] { child.kill(); }, [&] { drain_pipes(*out, *err, drained); });
  EXPECT_EQ(drained.out, "out");
  EXPECT_EQ(drained.err, "err");
  EXPECT_EQ(child.wait(), 0);

  // Both closed at their ends now: draining again finds nothing and returns.
  drain_pipes(*out, *err, drained);
  Pipe none_a;
  Pipe none_b;
  drain_pipes(none_a, none_b, drained);
  EXPECT_EQ(drained.out, "out");
  EXPECT_EQ(drained.err, "err");
  EXPECT_EQ(drained.out_dropped + drained.err_dropped, 0u);
}

struct OutputLimitCase {
  const char* label;
  std::size_t out_limit;
  std::size_t err_limit;
  const char* first;  // the stream the child writes all of first
};

void PrintTo(const OutputLimitCase& c, std::ostream* out) { *out << c.label; }

class ProcessOutputLimits : public ::testing::TestWithParam<OutputLimitCase> {};

// Each stream is kept up to its limit and the rest is still read, so that the child, which
// writes far more than a pipe holds to both, runs to its end and its exit status comes back;
// nothing read is lost from the count.
TEST_P(ProcessOutputLimits, KeepTheLimitReadTheRestAndCountIt) {
  const OutputLimitCase& c = GetParam();
  Command command = test_child("flood").arg(std::to_string(MEBIBYTE)).arg(c.first).arg("3");
  command.stdout_mode = Stdio::pipe;
  command.stderr_mode = Stdio::pipe;
  Child child = Child::spawn(command);
  const ChildOutput output = finish_or_unblock(
      [&] { child.kill(); }, [&] { return child.wait_with_output(OutputLimits{c.out_limit, c.err_limit}); });
  const std::size_t kept_out = std::min(c.out_limit, MEBIBYTE);
  const std::size_t kept_err = std::min(c.err_limit, MEBIBYTE);
  EXPECT_TRUE(output.out == std::string(kept_out, 'o')) << output.out.size() << " bytes of standard output kept";
  EXPECT_TRUE(output.err == std::string(kept_err, 'e')) << output.err.size() << " bytes of standard error kept";
  EXPECT_EQ(output.out_dropped, MEBIBYTE - kept_out);
  EXPECT_EQ(output.err_dropped, MEBIBYTE - kept_err);
  EXPECT_EQ(output.code, 3);
  EXPECT_EQ(output.signal, std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProcessOutputLimits,
    ::testing::Values(OutputLimitCase{"both_bounded_out_first", 65536, 4096, "out"},
                      OutputLimitCase{"both_bounded_err_first", 65536, 4096, "err"},
                      // A limit inside one read, and nothing kept at all.
                      OutputLimitCase{"odd_and_none", 1000, 0, "out"},
                      OutputLimitCase{"only_errors_bounded", OutputLimits::none, 4096, "err"},
                      OutputLimitCase{"limits_above_the_output", 2 * MEBIBYTE, MEBIBYTE, "out"}),
    [](const ::testing::TestParamInfo<OutputLimitCase>& info) { return std::string(info.param.label); });

// The input is still written whole while the bounded output is dropped: the child copies it
// after its flood, and the count holds all of it.
TEST(ProcessRunToEnd, ABoundedOutputStillTakesTheWholeInput) {
  const std::string input = varied_bytes(MEBIBYTE);
  Child child = Child::spawn(fully_piped(test_child("flood-cat").arg(std::to_string(MEBIBYTE))));
  const ChildOutput output = finish_or_unblock(
      [&] { child.kill(); }, [&] { return child.run_to_end(input, OutputLimits{4096, 4096}); });
  EXPECT_TRUE(output.out == std::string(4096, 'o'));
  EXPECT_EQ(output.out_dropped, 2 * MEBIBYTE - 4096);
  EXPECT_EQ(output.err_dropped, MEBIBYTE - 4096);
  EXPECT_EQ(output.code, 0);
  EXPECT_FALSE(output.input_error.has_value()) << output.input_error->what();
}

TEST(ProcessPipe, ClosedPipeRefusesReadsAndWrites) {
  Pipe closed;
  char buffer[1];
  EXPECT_THROW(closed.read(buffer, sizeof buffer), OsError);
  EXPECT_THROW(closed.write("x"), OsError);
}

}  // namespace
}  // namespace skorrel::platform
