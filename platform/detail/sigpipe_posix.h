#pragma once
// Turning SIGPIPE into EPIPE for the whole process.

namespace skorrel::platform::detail {

// Sets SIGPIPE to be ignored, once per process and safely from any thread, so that a
// write to a pipe without a reader fails with EPIPE instead of ending the process.
// Called before the first write to a pipe or to our own standard streams.
void ignore_sigpipe() noexcept;

}  // namespace skorrel::platform::detail
