/*
 * Measures a program's peak memory, finds processes by their environment and cuts the message out
 * of a failure report. The memory figure travels through a scratch file that a probe program
 * writes around the real run. The process search reads /proc afresh on each call, and the wait for
 * processes to end simply repeats it until nothing matches or time runs out. No state is kept
 * between calls.
 */
#include "unittests/reliability/reliability_support.h"

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/temp_dir.h"

namespace skorrel::testing {

ProbedRun run_probed(const std::string& program, const std::vector<std::string>& args, const Env& env) {
  const platform::TempDir scratch = platform::TempDir::create();
  const std::filesystem::path report = scratch.path() / "peak_kib";
  std::vector<std::string> probe_args{report.string(), program};
  probe_args.insert(probe_args.end(), args.begin(), args.end());
  ProbedRun run;
  run.result = run_exe(RSS_PROBE_EXE, probe_args, env);
  // Must be read before scratch goes out of scope and takes the file along.
  std::ifstream(report) >> run.peak_kib;
  return run;
}

std::vector<int> processes_with_env(std::string_view name, std::string_view prefix) {
  const std::string wanted = std::string(name) + "=" + std::string(prefix);
  std::vector<int> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string pid = entry.path().filename().string();
    // Only the all-digit entries of /proc are processes.
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    // A process may end while it is being looked at; it is gone then, which is fine.
    std::ifstream in(entry.path() / "environ", std::ios::binary);
    const std::string environment((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (std::size_t at = 0; at < environment.size();) {
      // Entries end with a zero byte; min covers a last one without it. Matching from an entry's
      // start keeps OTHER_KESH_HOME from passing for KESH_HOME.
      const std::size_t end = std::min(environment.find('\0', at), environment.size());
      if (std::string_view(environment).substr(at, end - at).starts_with(wanted)) {
        found.push_back(std::stoi(pid));
        break;
      }
      at = end + 1;
    }
  }
  return found;
}

bool processes_gone(std::string_view name, std::string_view prefix, int limit_seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limit_seconds);
  // Looks before checking the time, so even a limit of 0 gets one search.
  while (!processes_with_env(name, prefix).empty()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// Returns what lies between the line of the first panic and the backtrace note: "...) panicked at
// a.cpp:3:", "boom", "note: ..." gives "boom". Without either mark there is no message.
std::optional<std::string> failure_message(const std::string& report) {
  const std::size_t panicked = report.find(") panicked at ");
  if (panicked == std::string::npos) return std::nullopt;
  const std::size_t start = report.find('\n', panicked);
  const std::size_t end = report.find("\nnote: run with `SKORREL_BACKTRACE=1`", start);
  if (start == std::string::npos || end == std::string::npos) return std::nullopt;
  return report.substr(start + 1, end - start - 1);
}

}  // namespace skorrel::testing
