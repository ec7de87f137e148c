#pragma once
// The runner's command line.

#include <string>
#include <vector>

#include "runner/options.h"

namespace skorrel {

struct ParseResult {
  enum class Kind { help_printed, error, options };
  Kind kind = Kind::options;
  std::string error;  // Kind::error: the text shown after "error: "
  RunnerOptions options;
};

// Parses the arguments (the first is the program's name). Prints the help and the log-file
// warning to standard output; reads the runner's environment settings. Bad threshold or
// shuffle-seed settings are fatal: they panic on the calling (main) thread.
ParseResult parse_command_line(const std::vector<std::string>& args);

}  // namespace skorrel
