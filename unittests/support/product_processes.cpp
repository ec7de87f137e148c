/*
 * Finds processes by walking the numeric directories of /proc and comparing each NUL-separated
 * entry of their environ files with a "name=prefix" string. The wait repeats that whole scan,
 * keeping nothing between rounds, until it comes back empty or time runs out.
 */
#include "unittests/support/product_processes.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace skorrel::testing {

bool process_scan_available() {
  std::error_code error;
  return std::filesystem::exists("/proc/self/environ", error);
}

std::vector<int> processes_with_env(std::string_view name, std::string_view prefix) {
  // The "=" ties the match to the whole name: FOO with prefix /tmp/a finds FOO=/tmp/ab but not
  // FOOBAR=/tmp/a.
  const std::string wanted = std::string(name) + "=" + std::string(prefix);
  std::vector<int> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string pid = entry.path().filename().string();
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    // A process may end while it is being looked at; it is gone then, which is fine.
    std::ifstream in(entry.path() / "environ", std::ios::binary);
    const std::string environment((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (std::size_t at = 0; at < environment.size();) {
      // Without a closing NUL find gives npos, which min cuts to the size, so the last entry is
      // still compared and the loop then ends.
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
  // The scan comes before the deadline check, so even a limit of 0 looks once.
  while (!processes_with_env(name, prefix).empty()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

}  // namespace skorrel::testing
