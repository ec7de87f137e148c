/*
 * Composes the explorer's messages as plain text. The line functions add the line feed themselves,
 * so the text handed to them should come without one.
 */
#include "explore/error.h"

#include "platform/os_error.h"

namespace skorrel::explore {

ExploreError::ExploreError(std::string_view what, int os_code)
    : std::runtime_error(std::string(what) + ": " + platform::describe_os_error(os_code) + " (os error " +
                         std::to_string(os_code) + ")") {}

std::string error_line(std::string_view command, std::string_view text) {
  return std::string(command) + ": error: " + std::string(text) + "\n";
}

std::string warning_line(std::string_view command, std::string_view text) {
  return std::string(command) + ": warning: " + std::string(text) + "\n";
}

}  // namespace skorrel::explore
