#pragma once
// Runs the built stand-in as a child process inside a home of its own.

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/process.h"
#include "unittests/support/eventually.h"
#include "unittests/support/run_exe.h"
#include "unittests/support/test_home.h"

namespace skorrel::testing {

using EnvPairs = Env;
using RunResult = ExeResult;

// Removes a tree that a running listener may be reading. Windows refuses to remove a
// directory while another process has it open, as the listener's poll does for a moment
// each round, so the removal is tried again until it succeeds or PATIENCE has passed.
// Returns the last error, empty once the tree has gone.
std::error_code remove_while_listened(const std::filesystem::path& tree);

// A KESH_HOME of its own. Children get it, and MORV_FAULT and MORV_SESSION_ID set to empty
// (a stray value from the environment must not change them) unless `extra` says otherwise.
class MorvHome {
 public:
  std::filesystem::path kesh() const { return home_.kesh(); }
  std::filesystem::path agent_dir(const std::string& agent) const;

  skorrel::platform::Command command(const std::vector<std::string>& args,
                                     const EnvPairs& extra = {}) const;
  // Runs morv to its end with `input` on standard input.
  RunResult run(const std::vector<std::string>& args, const std::string& input = "",
                const EnvPairs& extra = {}) const;
  // The session id in the agent's info.json, when there is one.
  std::optional<std::string> session(const std::string& agent) const;

 private:
  skorrel::testing::TestHome home_;
};

// A running `morv poll <agent> listen --setup --pulse-interval 10` whose standard output
// and standard error are gathered by threads. Killed and reaped when released.
class ListenerProcess {
 public:
  ListenerProcess(const MorvHome& home, const std::string& agent, const EnvPairs& extra = {});
  ListenerProcess(const ListenerProcess&) = delete;
  ListenerProcess& operator=(const ListenerProcess&) = delete;
  ~ListenerProcess();

  std::string out() const;
  std::string err() const;
  // Waits until the output gathered so far satisfies `condition`.
  bool wait_for_out(const std::function<bool(const std::string&)>& condition);
  // The exit code once the listener has ended, nothing if it still runs at `limit`.
  std::optional<int> wait_exit(std::chrono::milliseconds limit = PATIENCE);
  bool running();

 private:
  skorrel::platform::Child child_;
  mutable std::mutex mutex_;
  std::string out_;
  std::string err_;
  std::optional<int> code_;
  std::thread out_reader_;
  std::thread err_reader_;
};

}  // namespace skorrel::testing
