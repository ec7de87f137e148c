#pragma once
// A built program run with a time limit, for tests of what used to hang: its output goes to
// files, and a run past the limit is killed, together with the product processes it left
// (found by their KESH_HOME below `homes`), so that the test fails instead of hanging.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_io.h"
#include "unittests/support/product_processes.h"
#include "unittests/support/run_exe.h"

extern char** environ;

namespace skorrel::testing {

class BoundedRun {
 public:
  // Starts `program` with `args` and this process's environment (less SKORREL_*, TERM and
  // MORV_FAULT) plus `env`; its output goes to files in `report_dir`.
  BoundedRun(const std::string& program, const std::vector<std::string>& args, const Env& env,
             const std::filesystem::path& report_dir)
      : out_path_(report_dir / "out"), err_path_(report_dir / "err") {
    std::vector<std::string> env_texts;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string text(*entry);
      if (text.starts_with("SKORREL_") || text.starts_with("TERM=") || text.starts_with("MORV_FAULT=")) continue;
      bool overridden = false;
      for (const auto& [name, value] : env) overridden = overridden || text.starts_with(name + "=");
      if (!overridden) env_texts.push_back(text);
    }
    for (const auto& [name, value] : env) env_texts.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& text : env_texts) envp.push_back(text.data());
    envp.push_back(nullptr);
    std::vector<std::string> arg_texts{program};
    arg_texts.insert(arg_texts.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& text : arg_texts) argv.push_back(text.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int error = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) throw std::runtime_error("posix_spawn " + program);
  }
  BoundedRun(const BoundedRun&) = delete;
  BoundedRun& operator=(const BoundedRun&) = delete;
  ~BoundedRun() {
    if (!status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  // The wait status once the run has ended, or nothing when `limit` passed first: the run is
  // then killed, and so are the product processes with a KESH_HOME starting with `homes`.
  std::optional<int> wait(std::chrono::seconds limit, const std::string& homes) {
    for (const auto deadline = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < deadline;) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = status;
        return status_;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    status_ = -1;
    for (const int pid : processes_with_env("KESH_HOME", homes)) ::kill(pid, SIGKILL);
    return std::nullopt;
  }

  std::string out() const { return platform::read_file(out_path_); }
  std::string err() const { return platform::read_file(err_path_); }

 private:
  std::filesystem::path out_path_;
  std::filesystem::path err_path_;
  pid_t pid_ = -1;
  std::optional<int> status_;
};

}  // namespace skorrel::testing
