#include "morv/system.h"

#include <csignal>
#include <cstdlib>
#include <string>

namespace morv {

void prepare_stdio() {
  // A listener whose reader has gone must see a failed write, so that it can hand the
  // message it holds back to the inbox instead of dying with it.
  std::signal(SIGPIPE, SIG_IGN);
}

std::optional<std::filesystem::path> env_path(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::filesystem::path(value);
}

}  // namespace morv
