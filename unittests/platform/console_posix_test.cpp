// Writes to this process's own standard descriptors, and how abort_fast ends it.

#include "platform/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/os_error.h"

namespace skorrel::platform {
namespace {

// Points one of this process's standard descriptors elsewhere for the scope's length.
class Redirect {
 public:
  // The original descriptor is duplicated before dup2 replaces it, so that the destructor can put
  // it back. Flushing first sends text already buffered by stdio to the old target instead of the
  // new one.
  Redirect(int target, int replacement) : target_(target), saved_(::dup(target)) {
    std::fflush(nullptr);
    ::dup2(replacement, target_);
  }
  // A copy would restore and close the same saved descriptor a second time.
  Redirect(const Redirect&) = delete;
  Redirect& operator=(const Redirect&) = delete;
  ~Redirect() {
    ::dup2(saved_, target_);
    ::close(saved_);
  }

 private:
  int target_;
  int saved_;
};

// Reads until end of file, which a pipe reports once its last write end is closed; callers must
// have closed theirs or this blocks.
std::string drain(int fd) {
  std::string bytes;
  char buffer[4096];
  for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) {
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return bytes;
}

TEST(Console, WritesReachTheDescriptor) {
  for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    {
      // With ends[1] closed below, the redirected descriptor is the pipe's remaining write end
      // here. Leaving this block restores the descriptor and so closes that end, which lets drain
      // finish.
      Redirect redirect(fd, ends[1]);
      ::close(ends[1]);
      if (fd == STDOUT_FILENO) {
        write_stdout("report line\n");
        write_stdout("");
        EXPECT_FALSE(stdout_is_terminal());
      } else {
        // Ten bytes counting the NUL, which must not cut the message short.
        write_stderr(std::string("error: \0x\n", 10));
      }
    }
    EXPECT_EQ(drain(ends[0]), fd == STDOUT_FILENO ? "report line\n" : std::string("error: \0x\n", 10));
    ::close(ends[0]);
  }
}

TEST(Console, FailedWriteNamesTheStream) {
  // Opening this device succeeds, but writes to it fail with ENOSPC.
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (full == -1) GTEST_SKIP() << "no /dev/full";
  for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
    const std::string expected = std::string(fd == STDOUT_FILENO ? "write to standard output: "
                                                                 : "write to standard error: ") +
                                 std::strerror(ENOSPC) + " (os error " + std::to_string(ENOSPC) + ")";
    Redirect redirect(fd, full);
    try {
      fd == STDOUT_FILENO ? write_stdout("x") : write_stderr("x");
      ADD_FAILURE() << "wrote to a full device";
    } catch (const OsError& error) {
      EXPECT_EQ(std::string(error.what()), expected);
    }
  }
  ::close(full);
}

TEST(Console, ReaderGoneIsAnErrorNotASignal) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ::close(ends[0]);
  // The read end is already closed, so a write raises SIGPIPE unless that is prevented, and its
  // default action would end the whole test process. Reaching the catch block shows that it did
  // not.
  Redirect redirect(STDOUT_FILENO, ends[1]);
  ::close(ends[1]);
  try {
    write_stdout("nobody reads this\n");
    ADD_FAILURE() << "wrote to a pipe without a reader";
  } catch (const OsError& error) {
    EXPECT_EQ(error.code(), EPIPE);
  }
}

// Which signal: the exit code the portable test sees does not tell.
TEST(ConsoleDeathTest, AbortFastEndsBySignal) {
  // This style runs the test program afresh for the child instead of going on from a fork, which
  // matters if other threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(abort_fast(), ::testing::KilledBySignal(SIGABRT), "");
}

}  // namespace
}  // namespace skorrel::platform
