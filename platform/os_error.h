#pragma once
// Failures reported by the operating system, carrying the operation's name and the
// system's own description of the error.

#include <stdexcept>
#include <string>
#include <string_view>

namespace skorrel::platform {

// An operation the operating system refused. `what()` reads
// "<operation>: <system description> (os error <code>)".
class OsError : public std::runtime_error {
 public:
  OsError(std::string_view operation, int code);
  // For failures without a system error code (for example a pipe closed by us).
  OsError(std::string_view operation, std::string_view description);

  // errno on POSIX, GetLastError() on Windows; 0 when there is none.
  int code() const noexcept { return code_; }

 private:
  int code_;
};

// The system's description of an error code (strerror on POSIX, FormatMessage on Windows).
std::string describe_os_error(int code);

// The calling thread's last error code (errno or GetLastError()).
int last_os_error();

}  // namespace skorrel::platform
