#pragma once
// Running a built executable in a controlled environment and collecting what it printed.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace skorrel::testing {

using Env = std::vector<std::pair<std::string, std::string>>;

struct ExeResult {
  std::string out;
  std::string err;
  std::int32_t status = -1;
  // Peak resident set size of the program (or of the largest child it waited for), KiB;
  // only for a probed run on a system that has the probe.
  std::optional<std::uint64_t> peak_kib;
};

struct ExeOptions {
  // Written to standard input, which is then closed, while the output is read (so an input
  // larger than a pipe holds cannot block a program that writes first); without it standard
  // input is the null device.
  std::optional<std::string> input = std::nullopt;
  // Runs the program through rss_probe, which reads its peak memory use (POSIX only).
  bool probe_memory = false;
};

// Whether this build has the memory probe: the memory bounds hold only where it does.
bool memory_probe_available();

// Whether this build runs under a sanitizer, which changes memory use beyond any bound.
constexpr bool SANITIZED_BUILD =
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    true;
#else
    false;
#endif

// Runs `program` with `args` and the environment of this process plus `env`. Colour and
// terminal settings that could leak in from the developer's shell (TERM, MSYSCON and every
// SKORREL_ variable) are cleared unless `env` sets them.
ExeResult run_exe(const std::string& program, const std::vector<std::string>& args, const Env& env = {},
                  const ExeOptions& options = {});

}  // namespace skorrel::testing
