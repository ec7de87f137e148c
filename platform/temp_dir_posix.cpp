#include <stdlib.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/os_error.h"
#include "platform/temp_dir.h"

namespace skorrel::platform {

std::filesystem::path system_temp_dir() {
  // Only an absolute TMPDIR counts: a relative one would change meaning with the working
  // directory of whoever resolves it.
  if (const char* value = std::getenv("TMPDIR"); value != nullptr && value[0] == '/') {
    return std::filesystem::path(value);
  }
  return std::filesystem::path("/tmp");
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
