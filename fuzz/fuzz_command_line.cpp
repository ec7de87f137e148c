// The runner's command line. The input's first byte chooses whether the gate of the
// experimental options is open; the rest, split at NUL bytes, is the argument list.
// Parsing prints the help and the log-file warning on standard output: expected noise.

#include <cstdlib>
#include <string>
#include <vector>

#include "failure/panic.h"
#include "fuzz/fuzz_check.h"
#include "runner/cli.h"
#include "runner/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using skorrel::ParseResult;
  if (size == 0) return 0;
  if (data[0] & 1) {
    ::setenv(skorrel::BOOTSTRAP_SETTING, "1", 1);
  } else {
    ::unsetenv(skorrel::BOOTSTRAP_SETTING);
  }
  const std::string_view rest = skorrel::fuzz::as_text(data + 1, size - 1);
  std::vector<std::string> args{"skorrel"};
  for (std::size_t start = 0; start <= rest.size();) {
    const std::size_t end = std::min(rest.find('\0', start), rest.size());
    args.emplace_back(rest.substr(start, end - start));
    start = end + 1;
  }
  if (rest.empty()) args.pop_back();

  try {
    const ParseResult result = skorrel::parse_command_line(args);
    switch (result.kind) {
      case ParseResult::Kind::error:
        skorrel::fuzz::check(!result.error.empty(), "an error has a text");
        break;
      case ParseResult::Kind::options:
        skorrel::fuzz::check(!result.options.test_threads || *result.options.test_threads > 0,
                             "a thread count is positive");
        break;
      case ParseResult::Kind::help_printed: break;
    }
  } catch (const skorrel::Panic&) {
    // A fatal error of the runner's thread, from a bad environment setting: a defined end.
  }
  return 0;
}
