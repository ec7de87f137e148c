/*
 * Wraps C stdio so that failed reads and writes reach the caller as return values, while report
 * drops its own failures.
 */
#include "morv/console_io.h"

#include <cstdio>

namespace morv {

std::optional<std::string> read_all_stdin() {
  std::string bytes;
  char buffer[65536];
  for (;;) {
    // A short count means end of input or an error; only ferror tells them apart.
    const std::size_t got = std::fread(buffer, 1, sizeof buffer, stdin);
    bytes.append(buffer, got);
    if (got < sizeof buffer) break;
  }
  if (std::ferror(stdin)) return std::nullopt;
  return bytes;
}

bool write_out(std::string_view bytes) {
  const std::size_t written = std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  return std::fflush(stdout) == 0 && written == bytes.size();
}

void report(std::string_view message) {
  const std::string line = "morv: " + std::string(message) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace morv
