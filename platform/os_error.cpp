/*
 * Composes the whole message before the base class is built, as runtime_error takes its text only
 * at construction. On Linux, code 2 for "read file x" gives "read file x: No such file or
 * directory (os error 2)".
 */
#include "platform/os_error.h"

#include <string>

namespace skorrel::platform {
namespace {

std::string with_code(std::string_view operation, int code) {
  std::string text(operation);
  text += ": ";
  text += describe_os_error(code);
  text += " (os error ";
  text += std::to_string(code);
  text += ')';
  return text;
}

std::string with_description(std::string_view operation, std::string_view description) {
  std::string text(operation);
  text += ": ";
  text += description;
  return text;
}

}  // namespace

OsError::OsError(std::string_view operation, int code)
    : std::runtime_error(with_code(operation, code)), code_(code) {}

OsError::OsError(std::string_view operation, std::string_view description)
    : std::runtime_error(with_description(operation, description)), code_(0) {}

}  // namespace skorrel::platform
