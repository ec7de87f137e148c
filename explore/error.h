#pragma once
// The explorer's one error type, and its one error line.

#include <stdexcept>
#include <string>
#include <string_view>

namespace skorrel::explore {

// Why the explorer refuses or stops, in one line fit to follow "error: ": an option, a
// fault, a record it cannot take, a file it cannot write, a plot it cannot draw.
class ExploreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  // "<what>: <the system's description> (os error <code>)", as platform::OsError words a
  // failed system call.
  ExploreError(std::string_view what, int os_code);
};

// "<command>: error: <text>" and a line feed, `command` being "skorrel-explore" or
// "skorrel-explore report": every error line the explorer writes.
std::string error_line(std::string_view command, std::string_view text);

// "<command>: warning: <text>" and a line feed: what the command passes over and goes on.
std::string warning_line(std::string_view command, std::string_view text);

}  // namespace skorrel::explore
