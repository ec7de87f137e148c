// The built skorrel (against gated_product, which shows where the race is) interrupted at
// each step of the race: it must end the product processes its test started, remove the
// isolated home and die by the signal, printing nothing beyond what it had printed when the
// signal came.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_io.h"
#include "platform/temp_dir.h"
#include "unittests/support/product_processes.h"
#include "unittests/support/run_exe.h"

extern char** environ;

namespace skorrel::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto STEP_DEADLINE = std::chrono::seconds(30);
constexpr auto POLL = std::chrono::milliseconds(5);

// A skorrel run with its report in files. Started with the three signals at their default
// action, whatever this process inherited (a shell's background job ignores SIGINT).
class SignalledRun {
 public:
  SignalledRun(const std::string& program, const Env& env, const fs::path& report_dir)
      : out_path_(report_dir / "out"), err_path_(report_dir / "err") {
    std::vector<std::string> env_texts;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string text(*entry);
      if (text.starts_with("SKORREL_") || text.starts_with("TERM=")) continue;
      env_texts.push_back(text);
    }
    for (const auto& [name, value] : env) env_texts.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& text : env_texts) envp.push_back(text.data());
    envp.push_back(nullptr);
    std::string program_text = program;
    std::vector<char*> argv{program_text.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&defaults, signal_number);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    const int error = posix_spawn(&pid_, program.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) throw std::runtime_error("posix_spawn " + program);
  }
  SignalledRun(const SignalledRun&) = delete;
  SignalledRun& operator=(const SignalledRun&) = delete;
  ~SignalledRun() {
    if (!status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  bool ended() {
    if (status_) return true;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
    return status_.has_value();
  }

  // Polls `reached` until it holds; false when the run ends first or the deadline passes.
  bool wait_for(const std::function<bool()>& reached) {
    for (const auto deadline = Clock::now() + STEP_DEADLINE; Clock::now() < deadline;) {
      if (reached()) return true;
      if (ended()) return false;
      std::this_thread::sleep_for(POLL);
    }
    return false;
  }

  void signal(int signal_number) const { ::kill(pid_, signal_number); }

  // The wait status, or nothing when the run has not ended within a generous deadline.
  std::optional<int> wait_status() {
    wait_for([] { return false; });
    return status_;
  }

  std::string out() const { return platform::read_file(out_path_); }
  std::string err() const { return platform::read_file(err_path_); }

 private:
  fs::path out_path_;
  fs::path err_path_;
  pid_t pid_ = -1;
  std::optional<int> status_;
};

struct InterruptCase {
  const char* name;
  Env env;             // for gated_product
  const char* step;    // the file gated_product leaves at the step to interrupt
  int signal_number;
  // skorrel built against gated_product, or against a launcher script that runs it as its
  // child: the clean-up must end the real program too.
  const char* exe = SKORREL_GATED_PRODUCT_EXE;
};

void PrintTo(const InterruptCase& c, std::ostream* out) { *out << c.name; }

class InterruptedRace : public ::testing::TestWithParam<InterruptCase> {};

TEST_P(InterruptedRace, EndsItsChildrenRemovesItsHomeAndDiesByTheSignal) {
  const InterruptCase& c = GetParam();
  const platform::TempDir temp = platform::TempDir::create();
  const platform::TempDir scratch = platform::TempDir::create();
  const fs::path markers = scratch.path() / "markers";
  fs::create_directory(markers);
  const std::string homes = temp.path().string() + "/";

  Env env = c.env;
  env.emplace_back("TMPDIR", temp.path().string());
  env.emplace_back("GATED_MARKERS", markers.string());
  SignalledRun run(c.exe, env, scratch.path());

  const bool reached = run.wait_for([&] { return fs::exists(markers / c.step); });
  ASSERT_TRUE(reached) << "the run never reached the step; report:\n" << run.out() << run.err();
  run.signal(c.signal_number);

  const std::optional<int> status = run.wait_status();
  ASSERT_TRUE(status) << "the run did not end";
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == c.signal_number)
      << "expected a death by signal " << c.signal_number << ", got status " << *status << "; report:\n"
      << run.out() << run.err();
  EXPECT_EQ(run.out(), "\nrunning 1 test\n");
  EXPECT_EQ(run.err(), "");

  const bool gone = processes_gone("KESH_HOME", homes, 10);
  EXPECT_TRUE(gone) << "a product process outlived the run";
  for (const int pid : processes_with_env("KESH_HOME", homes)) ::kill(pid, SIGKILL);
  EXPECT_TRUE(fs::is_empty(temp.path())) << "an isolated home was left behind";
}

std::string case_name(const ::testing::TestParamInfo<InterruptCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(
    Steps, InterruptedRace,
    ::testing::Values(
        // The race looks for info.json only after its settle time, by which the signal,
        // sent as soon as the listener is there, has long arrived.
        InterruptCase{"before_info_json", {{"GATED_NO_INFO", "1"}}, "listener", SIGINT},
        InterruptCase{"during_send", {{"GATED_HANG", "send"}}, "send", SIGTERM},
        InterruptCase{"during_delivery_wait", {}, "hook-check", SIGHUP},
        InterruptCase{"during_stop_wait", {}, "stop", SIGINT},
        InterruptCase{"during_stop_wait_terminated", {}, "stop", SIGTERM},
        InterruptCase{"during_send_behind_launcher_script", {{"GATED_HANG", "send"}}, "send", SIGTERM,
                      SKORREL_GATED_LAUNCHER_SCRIPT_EXE},
        InterruptCase{"during_stop_wait_behind_launcher_script", {}, "stop", SIGINT,
                      SKORREL_GATED_LAUNCHER_SCRIPT_EXE}),
    case_name);

}  // namespace
}  // namespace skorrel::testing
