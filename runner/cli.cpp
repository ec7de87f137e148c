#include "runner/cli.h"

namespace skorrel {

// Until the full command line lands, every run uses the default options.
ParseResult parse_command_line(const std::vector<std::string>&) { return {}; }

}  // namespace skorrel
