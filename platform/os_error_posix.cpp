#include <cerrno>
#include <cstring>
#include <string>

#include "platform/os_error.h"

namespace skorrel::platform {
namespace {

// strerror_r comes in two shapes; overloading on its result picks the right reading
// without guessing from feature macros.
// XSI: fills the buffer and returns 0 (or an error number, or -1 with errno in old glibc).
[[maybe_unused]] std::string from_strerror_r(int result, const char* buffer, int code) {
  if (result == 0) return buffer;
  return "Unknown error " + std::to_string(code);
}

// GNU: returns the text, which may be a static string rather than the buffer.
[[maybe_unused]] std::string from_strerror_r(const char* result, const char*, int code) {
  if (result == nullptr) return "Unknown error " + std::to_string(code);
  return result;
}

}  // namespace

std::string describe_os_error(int code) {
  char buffer[256] = {};
  return from_strerror_r(strerror_r(code, buffer, sizeof buffer), buffer, code);
}

int last_os_error() { return errno; }

}  // namespace skorrel::platform
