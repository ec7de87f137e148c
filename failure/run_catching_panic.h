#pragma once
// Running a step that may panic, outside the runner's test boundary: for callers that want
// the panic as a value and have no use for what the step printed.

#include <functional>
#include <optional>

#include "failure/panic.h"

namespace skorrel {

// Runs `step` and returns the panic it raised, or nothing when it returned. Whatever the
// step prints on the calling thread, its failure report included, goes into a capture buffer
// of its own that is thrown away; the thread's capture from before the call is back in
// place afterwards. Exceptions other than a panic pass through.
std::optional<Panic> run_catching_panic(const std::function<void()>& step);

}  // namespace skorrel
