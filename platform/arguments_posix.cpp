/*
 * Both functions pass bytes through unconverted; a null argv or a non-positive count yields an
 * empty list.
 */
#include "platform/arguments.h"

namespace skorrel::platform {

std::vector<std::string> process_arguments(int argc, char** argv) {
  if (argv == nullptr || argc <= 0) return {};
  return std::vector<std::string>(argv, argv + argc);
}

std::string program_command(const std::string& first_argument) { return first_argument; }

}  // namespace skorrel::platform
