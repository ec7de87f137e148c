#pragma once
// The runner's main operation, for any executable that hands it its own test table.

#include <span>
#include <string>
#include <vector>

#include "runner/test_descriptor.h"

namespace skorrel {

// Exit status of a run with a failed test, a command-line error, an output error or a
// fatal error of the runner.
inline constexpr int EXIT_FAILURE_STATUS = 101;

// Parses `args` (the first is the program's name), then prints help, lists or runs the
// tests of `table` (alphabetical by name). Returns the exit status: 0 or 101.
int test_main(const std::vector<std::string>& args, std::span<const TestDescriptor> table);

// Process entry helper: runs test_main and ends the process with its status. A status of
// 101 ends the process at once, so that tests abandoned by fail-fast cannot hold it up.
[[noreturn]] void run_and_exit(const std::vector<std::string>& args, std::span<const TestDescriptor> table);

}  // namespace skorrel
