#pragma once
// Running the selected tests on threads of their own and reporting them.

#include <span>

#include "runner/options.h"

namespace skorrel {

// Runs and reports the selection; returns whether no test failed. Throws platform::OsError
// on an output error; fatal errors of the runner's thread panic.
bool run_tests(const RunnerOptions& options, std::span<const TestDescriptor> table);

// The number of test threads: the option, else the thread-count setting (a bad value is
// fatal), else the processors available, else 1.
std::size_t test_thread_count(const RunnerOptions& options);

}  // namespace skorrel
