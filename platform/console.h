#pragma once
// The process's own standard output and error: unbuffered writes and terminal detection.

#include <optional>
#include <string_view>

#include "platform/os_error.h"

namespace skorrel::platform {

// Writes all bytes straight to the standard output / error handle, retrying partial
// writes. Throws OsError (a closed descriptor, a full device, ...).
void write_stdout(std::string_view bytes);
void write_stderr(std::string_view bytes);

// The error the next write to standard output would meet because its reader has gone (a
// pipe or socket), found without writing, so that a long-running program can stop early.
// Nothing where that cannot be told without a write (Windows, or a device that only a
// write shows to be full).
std::optional<OsError> stdout_reader_gone();

// Whether standard output / error is an interactive terminal or console.
bool stdout_is_terminal();
bool stderr_is_terminal();

// Ends the process at once with `status`, without running destructors of statics (other
// threads may still be running).
[[noreturn]] void exit_now(int status);

// Ends the process with the platform's fast-fail abort.
[[noreturn]] void abort_fast();

}  // namespace skorrel::platform
