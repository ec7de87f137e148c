#include "platform/arguments.h"

namespace skorrel::platform {

std::vector<std::string> process_arguments(int argc, char** argv) {
  if (argv == nullptr || argc <= 0) return {};
  return std::vector<std::string>(argv, argv + argc);
}

}  // namespace skorrel::platform
