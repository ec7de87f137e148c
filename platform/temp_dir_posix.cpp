#include <stdlib.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include "platform/os_error.h"
#include "platform/temp_dir.h"

namespace skorrel::platform {

std::filesystem::path system_temp_dir() {
  const char* value = std::getenv("TMPDIR");
  if (value == nullptr || value[0] == '\0') return std::filesystem::path("/tmp");
  // A relative one is made absolute against the working directory of now, the one it was
  // meant for: every path made under it is absolute, and keeps its meaning wherever a child
  // runs.
  std::error_code error;
  std::filesystem::path path = std::filesystem::absolute(std::filesystem::path(value), error);
  if (error) throw OsError("make TMPDIR " + std::string(value) + " absolute", error.value());
  return path;
}

TempDir TempDir::create() {
  const std::filesystem::path parent = system_temp_dir();
  std::string pattern = (parent / ".tmpXXXXXX").string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  // mkdtemp picks the random suffix and creates the directory with mode 0700.
  if (mkdtemp(buffer.data()) == nullptr) {
    throw OsError("create temporary directory in " + parent.string(), errno);
  }
  return TempDir(std::filesystem::path(buffer.data()));
}

}  // namespace skorrel::platform
