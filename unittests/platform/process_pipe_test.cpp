#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"

namespace skorrel::platform {
namespace {

Command shell(const std::string& script) {
  Command command("/bin/sh");
  command.arg("-c").arg(script).arg("sh");
  return command;
}

// Runs `work`, which would block for good on the fault under test. If it has not ended
// after a generous bound, the test fails and `pid` is killed so that `work` can return; if
// something else still holds it (a grandchild keeping a pipe open), the test program ends
// with a failure, since the blocked work still refers to the test's objects.
template <typename Work>
auto finish_or_kill(std::uint32_t pid, Work work) {
  auto result = std::async(std::launch::async, std::move(work));
  if (result.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    ADD_FAILURE() << "blocked; killing process " << pid;
    ::kill(static_cast<pid_t>(pid), SIGKILL);
    if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      std::fprintf(stderr, "%s:%d: still blocked after killing process %u; giving up\n", __FILE__,
                   __LINE__, pid);
      std::_Exit(1);
    }
  }
  return result.get();
}

std::string read_to_end(Pipe& pipe) {
  std::string bytes;
  char buffer[4096];
  while (const std::size_t got = pipe.read(buffer, sizeof buffer)) bytes.append(buffer, got);
  return bytes;
}

TEST(ProcessPipe, WriteToExitedChildIsOsError) {
  Command command = shell("exit 0");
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
    EXPECT_EQ(error.code(), EPIPE) << error.what();
  }
}

TEST(ProcessPipe, ChildStartsWithDefaultSigpipe) {
  // `yes | head` in a child only ends because yes dies of SIGPIPE; our own ignored SIGPIPE
  // must not be handed down.
  Command command = shell("grep '^SigIgn:' /proc/$$/status");
  command.stdout_mode = Stdio::pipe;
  const ChildOutput output = Child::spawn(command).wait_with_output();
  ASSERT_EQ(output.out.rfind("SigIgn:", 0), 0u) << output.out;
  const unsigned long long ignored = std::stoull(output.out.substr(7), nullptr, 16);
  EXPECT_EQ(ignored & (1ULL << (SIGPIPE - 1)), 0u) << output.out;
}

TEST(ProcessPipe, OurEndsAreCloseOnExec) {
  Command command = shell("exec sleep 60");
  command.stdin_mode = Stdio::pipe;
  command.stdout_mode = Stdio::pipe;
  command.stderr_mode = Stdio::pipe;
  Child child = Child::spawn(command);
  const std::optional<Pipe> pipes[] = {child.take_stdin(), child.take_stdout(), child.take_stderr()};
  for (const std::optional<Pipe>& pipe : pipes) {
    ASSERT_TRUE(pipe.has_value());
    const int flags = ::fcntl(static_cast<int>(pipe->native_handle()), F_GETFD);
    EXPECT_NE(flags & FD_CLOEXEC, 0);
  }
  child.kill();
  child.wait();
}

// A child spawned on another thread while A's pipe is being set up must not inherit A's
// write end: if it did, A's output would not end when A dies, but only when B does.
TEST(ProcessPipe, ConcurrentChildDoesNotHoldAnotherChildsPipe) {
  for (int round = 0; round < 8; ++round) {
    std::promise<void> go;
    std::shared_future<void> start = go.get_future().share();
    auto spawn_a = std::async(std::launch::async, [start] {
      Command command = shell("exec sleep 60");
      command.stdout_mode = Stdio::pipe;
      start.wait();
      return Child::spawn(command);
    });
    auto spawn_b = std::async(std::launch::async, [start] {
      start.wait();
      return Child::spawn(shell("exec sleep 60"));
    });
    go.set_value();
    Child a = spawn_a.get();
    Child b = spawn_b.get();

    std::optional<Pipe> out = a.take_stdout();
    ASSERT_TRUE(out.has_value());
    a.kill();
    a.wait();
    const std::string bytes = finish_or_kill(b.id(), [&] { return read_to_end(*out); });
    EXPECT_EQ(bytes, "");
    EXPECT_EQ(b.try_wait().state, ExitCheck::State::running) << "round " << round;
    b.kill();
    b.wait();
    if (HasFailure()) break;
  }
}

struct DrainCase {
  const char* label;
  const char* script;
};

void PrintTo(const DrainCase& c, std::ostream* out) { *out << c.label; }

class ProcessDrain : public ::testing::TestWithParam<DrainCase> {};

// Either order deadlocks a reader that finishes one stream before it starts the other.
TEST_P(ProcessDrain, BothStreamsOfAMebibyteEach) {
  Command command = shell(GetParam().script);
  command.stdout_mode = Stdio::pipe;
  command.stderr_mode = Stdio::pipe;
  Child child = Child::spawn(command);
  const ChildOutput output = finish_or_kill(child.id(), [&] { return child.wait_with_output(); });
  EXPECT_EQ(output.out, std::string(1 << 20, 'o'));
  EXPECT_EQ(output.err, std::string(1 << 20, 'e'));
  EXPECT_EQ(output.code, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Orders, ProcessDrain,
    ::testing::Values(
        DrainCase{"stdout_first", "head -c 1048576 /dev/zero | tr '\\0' o; head -c 1048576 /dev/zero | tr '\\0' e >&2"},
        DrainCase{"stderr_first", "head -c 1048576 /dev/zero | tr '\\0' e >&2; head -c 1048576 /dev/zero | tr '\\0' o"}),
    [](const ::testing::TestParamInfo<DrainCase>& info) { return std::string(info.param.label); });

TEST(ProcessPipe, WaitWithOutputClosesHeldStdin) {
  // cat ends only when its input does.
  Command command = shell("cat; echo after");
  command.stdin_mode = Stdio::pipe;
  command.stdout_mode = Stdio::pipe;
  Child child = Child::spawn(command);
  const ChildOutput output = finish_or_kill(child.id(), [&] { return child.wait_with_output(); });
  EXPECT_EQ(output.out, "after\n");
  EXPECT_EQ(output.err, "");
  EXPECT_EQ(output.code, 0);
}

TEST(ProcessPipe, DrainPipesTakenOrAlreadyClosed) {
  Command command = shell("printf out; printf err >&2");
  command.stdout_mode = Stdio::pipe;
  command.stderr_mode = Stdio::pipe;
  Child child = Child::spawn(command);
  std::optional<Pipe> out = child.take_stdout();
  std::optional<Pipe> err = child.take_stderr();
  ASSERT_TRUE(out && err);
  EXPECT_FALSE(child.take_stdout().has_value());

  std::string out_bytes;
  std::string err_bytes;
  finish_or_kill(child.id(), [&] { drain_pipes(*out, *err, out_bytes, err_bytes); });
  EXPECT_EQ(out_bytes, "out");
  EXPECT_EQ(err_bytes, "err");
  EXPECT_EQ(child.wait(), 0);

  // Both closed at their ends now: draining again finds nothing and returns.
  drain_pipes(*out, *err, out_bytes, err_bytes);
  Pipe none_a;
  Pipe none_b;
  drain_pipes(none_a, none_b, out_bytes, err_bytes);
  EXPECT_EQ(out_bytes, "out");
}

}  // namespace
}  // namespace skorrel::platform
