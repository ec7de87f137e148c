#include "runner/runner.h"


#include "failure/capture.h"
#include "failure/panic.h"
#include "platform/console.h"
#include "platform/os_error.h"
#include "platform/standard_streams.h"
#include "runner/cli.h"
#include "runner/listing.h"
#include "runner/run_loop.h"

namespace skorrel {
namespace {

void write_error_line(const std::string& text) {
  try {
    platform::write_stderr("error: " + text + "\n");
  } catch (const std::exception&) {
    // Standard error itself is gone; the exit status still tells.
  }
}

}  // namespace

int test_main(const std::vector<std::string>& args, std::span<const TestDescriptor> table) {
  // Before any file is opened: a log file must not become a closed standard output.
  platform::hold_standard_streams();
  try {
    ParseResult parsed = parse_command_line(args);
    if (parsed.kind == ParseResult::Kind::help_printed) return 0;
    if (parsed.kind == ParseResult::Kind::error) {
      write_error_line(parsed.error);
      return EXIT_FAILURE_STATUS;
    }
    const RunnerOptions& options = parsed.options;
    if (options.list) {
      try {
        list_tests(options, table);
      } catch (const platform::OsError& error) {
        write_error_line(std::string("io error when listing tests: ") + error.what());
        return EXIT_FAILURE_STATUS;
      }
      return 0;
    }
    const AbortFlushGuard abort_flush;
    try {
      return run_tests(options, table) ? 0 : EXIT_FAILURE_STATUS;
    } catch (const platform::OsError& error) {
      write_error_line(std::string("io error when listing tests: ") + error.what());
      return EXIT_FAILURE_STATUS;
    }
  } catch (const Panic&) {
    // A fatal error of the runner's own thread; its report is on standard error already.
    return EXIT_FAILURE_STATUS;
  }
}

void run_and_exit(const std::vector<std::string>& args, std::span<const TestDescriptor> table) {
  const int status = test_main(args, table);
  platform::exit_now(status);
}

}  // namespace skorrel
