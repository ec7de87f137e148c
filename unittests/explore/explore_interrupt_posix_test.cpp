// Ctrl-C in the middle of an exploration: the running trials' product processes end, their
// homes go, the partial table is printed, and the explorer dies by the signal.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/file_io.h"
#include "platform/temp_dir.h"
#include "unittests/support/product_processes.h"

extern char** environ;

namespace skorrel::explore {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

TEST(ExploreInterrupt, CtrlCLeavesNoProcessAndNoHomeAndPrintsThePartialTable) {
  const platform::TempDir homes = platform::TempDir::create();
  const platform::TempDir files = platform::TempDir::create();
  const std::string out_path = (files.path() / "out").string();

  std::vector<std::string> env_texts;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text(*entry);
    if (!text.starts_with("TMPDIR=") && !text.starts_with("MORV_FAULT=")) env_texts.push_back(text);
  }
  env_texts.push_back("TMPDIR=" + homes.path().string());
  // Listeners that outlive the stop: a trial's children are still there when the signal comes.
  env_texts.push_back("MORV_FAULT=ignore_stop");
  std::vector<char*> envp;
  for (std::string& text : env_texts) envp.push_back(text.data());
  envp.push_back(nullptr);
  std::vector<std::string> args{EXPLORE_EXE, "--trials", "1000", "--jobs", "2", "--morv", MORV_EXE};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // SIGINT at its default action, even when this test runs as a shell's background job.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, EXPLORE_EXE, &actions, &attributes, argv.data(), envp.data()), 0);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);

  // Interrupted once a trial has finished and others are under way: a listener runs.
  const std::string prefix = homes.path().string() + "/";
  bool busy = false;
  for (const auto deadline = Clock::now() + std::chrono::seconds(60); !busy && Clock::now() < deadline;) {
    busy = platform::read_file(out_path).find("settle ready") != std::string::npos &&
           !testing::processes_with_env("KESH_HOME", prefix).empty();
    if (!busy) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!busy) ::kill(pid, SIGKILL);
  ASSERT_TRUE(busy) << "no trial got under way";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ::kill(pid, SIGINT);

  int status = 0;
  bool ended = false;
  for (const auto deadline = Clock::now() + std::chrono::seconds(60); !ended && Clock::now() < deadline;) {
    ended = ::waitpid(pid, &status, WNOHANG) == pid;
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  ASSERT_TRUE(ended) << "the explorer did not end after Ctrl-C";
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << "status " << status;
  const std::string out = platform::read_file(out_path);
  EXPECT_NE(out.find("\ninterrupted after "), std::string::npos) << out;
  EXPECT_NE(out.find("\nhook delay ms  trials"), std::string::npos) << out;

  EXPECT_TRUE(testing::processes_gone("KESH_HOME", prefix, 10)) << "a product process outlived the explorer";
  for (const int left : testing::processes_with_env("KESH_HOME", prefix)) ::kill(left, SIGKILL);
  EXPECT_TRUE(fs::is_empty(homes.path())) << "a home was left behind";
}

// The same with each product child behind a launcher script that runs the real program as its
// child (here gated_product, whose listener ignores the stop and never ends by itself): the
// clean-up must end the real program too, not only the script.
TEST(ExploreInterrupt, CtrlCEndsTheProgramsALauncherScriptStarted) {
  const platform::TempDir homes = platform::TempDir::create();
  const platform::TempDir files = platform::TempDir::create();
  const fs::path markers = files.path() / "markers";
  fs::create_directory(markers);

  std::vector<std::string> env_texts;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text(*entry);
    if (!text.starts_with("TMPDIR=") && !text.starts_with("MORV_FAULT=")) env_texts.push_back(text);
  }
  env_texts.push_back("TMPDIR=" + homes.path().string());
  env_texts.push_back("GATED_MARKERS=" + markers.string());
  std::vector<char*> envp;
  for (std::string& text : env_texts) envp.push_back(text.data());
  envp.push_back(nullptr);
  std::vector<std::string> args{EXPLORE_EXE, "--trials", "1000", "--jobs", "1", "--morv", GATED_LAUNCHER_SCRIPT};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, EXPLORE_EXE, &actions, &attributes, argv.data(), envp.data()), 0);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);

  // Interrupted while a trial's listener runs behind its script.
  const std::string prefix = homes.path().string() + "/";
  bool listening = false;
  for (const auto deadline = Clock::now() + std::chrono::seconds(60); !listening && Clock::now() < deadline;) {
    listening = fs::exists(markers / "listener") && !testing::processes_with_env("KESH_HOME", prefix).empty();
    if (!listening) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!listening) ::kill(pid, SIGKILL);
  ASSERT_TRUE(listening) << "no listener got under way";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ::kill(pid, SIGINT);

  int status = 0;
  bool ended = false;
  for (const auto deadline = Clock::now() + std::chrono::seconds(60); !ended && Clock::now() < deadline;) {
    ended = ::waitpid(pid, &status, WNOHANG) == pid;
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  ASSERT_TRUE(ended) << "the explorer did not end after Ctrl-C";
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << "status " << status;
  EXPECT_TRUE(testing::processes_gone("KESH_HOME", prefix, 10)) << "a product process outlived the explorer";
  for (const int left : testing::processes_with_env("KESH_HOME", prefix)) ::kill(left, SIGKILL);
  EXPECT_TRUE(fs::is_empty(homes.path())) << "a home was left behind";
}

}  // namespace
}  // namespace skorrel::explore
