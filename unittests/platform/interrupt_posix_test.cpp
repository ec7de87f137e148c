#include "platform/interrupt.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace skorrel::platform {
namespace {

using Clock = std::chrono::steady_clock;

// A started interrupt_probe, its standard output and, once it ended, its wait status.
class Probe {
 public:
  // `shell_prefix` runs before the probe in the same process (a trap, say).
  Probe(const std::string& shell_prefix, const std::string& mode) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    const std::string script = shell_prefix + " exec \"$0\" " + mode;
    std::vector<std::string> texts{"/bin/sh", "-c", script, INTERRUPT_PROBE_EXE};
    std::vector<char*> argv;
    for (std::string& text : texts) argv.push_back(text.data());
    argv.push_back(nullptr);
    const int error = posix_spawn(&pid_, "/bin/sh", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    out_ = fds[0];
    if (error != 0) throw std::runtime_error("posix_spawn");
  }
  Probe(const Probe&) = delete;
  Probe& operator=(const Probe&) = delete;
  ~Probe() {
    if (!reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(out_);
  }

  // Reads until the output ends with `expected`; false when it does not within a generous
  // deadline or the output ends first.
  bool output_reaches(const std::string& expected) {
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (!text_.ends_with(expected)) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      pollfd watch{out_, POLLIN, 0};
      if (::poll(&watch, 1, static_cast<int>(left)) <= 0) continue;
      char buffer[256];
      const ssize_t got = ::read(out_, buffer, sizeof buffer);
      if (got <= 0) return false;
      text_.append(buffer, static_cast<std::size_t>(got));
    }
    return true;
  }

  void signal(int signal_number) const { ::kill(pid_, signal_number); }

  // The wait status, or nothing when the probe is still running after a generous deadline.
  std::optional<int> wait_status() {
    for (const auto deadline = Clock::now() + std::chrono::seconds(30); Clock::now() < deadline;) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        reaped_ = true;
        return status;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return std::nullopt;
  }

  // Everything the probe wrote, read to the end.
  std::string all_output() {
    char buffer[256];
    for (ssize_t got; (got = ::read(out_, buffer, sizeof buffer)) > 0;) text_.append(buffer, static_cast<std::size_t>(got));
    return text_;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  bool reaped_ = false;
  std::string text_;
};

struct InterruptCase {
  const char* name;
  const char* shell_prefix;
  const char* mode;
  std::vector<int> signals;       // sent at once
  int during_clean_up;            // sent once the clean-up shows, 0 for none
  int dies_by;
};

void PrintTo(const InterruptCase& c, std::ostream* out) { *out << c.name; }

class Interrupt : public ::testing::TestWithParam<InterruptCase> {};

TEST_P(Interrupt, CleansUpOnceThenDiesByTheSignal) {
  const InterruptCase& c = GetParam();
  Probe probe(c.shell_prefix, c.mode);
  ASSERT_TRUE(probe.output_reaches("ready\n"));
  for (const int signal_number : c.signals) probe.signal(signal_number);
  if (c.during_clean_up != 0) {
    ASSERT_TRUE(probe.output_reaches("cleaning\n"));
    probe.signal(c.during_clean_up);
  }
  const std::optional<int> status = probe.wait_status();
  ASSERT_TRUE(status) << "the probe did not end";
  ASSERT_TRUE(WIFSIGNALED(*status)) << "status " << *status;
  EXPECT_EQ(WTERMSIG(*status), c.dies_by);
  EXPECT_EQ(probe.all_output(), "ready\ncleaning\n");
}

std::string case_name(const ::testing::TestParamInfo<InterruptCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(
    Signals, Interrupt,
    ::testing::Values(
        InterruptCase{"interrupt", "", "", {SIGINT}, 0, SIGINT},
        InterruptCase{"terminate", "", "", {SIGTERM}, 0, SIGTERM},
        InterruptCase{"hangup", "", "", {SIGHUP}, 0, SIGHUP},
        // The clean-up never ends: only the second signal ends the process, without it.
        InterruptCase{"second_signal_during_clean_up", "", "block", {SIGTERM}, SIGINT, SIGINT},
        InterruptCase{"same_signal_twice", "", "block", {SIGINT}, SIGINT, SIGINT},
        // As under nohup. Had the hang-up started the clean-up, the terminate signal behind
        // it would end the process before the clean-up shows.
        InterruptCase{"hangup_ignored_at_start", "trap '' HUP;", "block", {SIGHUP, SIGTERM}, SIGINT, SIGINT}),
    case_name);

}  // namespace
}  // namespace skorrel::platform
