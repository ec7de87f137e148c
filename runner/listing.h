#pragma once
// `--list`: reporting the selected entries instead of running them.

#include <span>

#include "runner/options.h"

namespace skorrel {

// Throws platform::OsError on an output error (standard output or the log file).
void list_tests(const RunnerOptions& options, std::span<const TestDescriptor> table);

}  // namespace skorrel
