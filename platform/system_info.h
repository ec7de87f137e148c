#pragma once
// Facts about the running process and its threads.

#include <cstdint>
#include <optional>

namespace skorrel::platform {

std::uint32_t current_process_id();

// The system's id of the calling thread (gettid, GetCurrentThreadId); never 0: a thread
// whose system id is 0 gets a number from a process-wide counter starting at 1.
std::uint64_t current_thread_id();

// Processors this process may run on, when the system can tell.
std::optional<unsigned> available_parallelism();

// The lowest-numbered processor this process may run on (Command::one_processor's), when the
// system can tell. On Linux that of the calling thread's affinity, the one a child started
// from this thread inherits; on Windows within this process's processor group.
std::optional<unsigned> lowest_allowed_processor();

}  // namespace skorrel::platform
