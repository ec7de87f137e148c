#pragma once
// The process's own standard output and error: unbuffered writes and terminal detection.

#include <string_view>

namespace skorrel::platform {

// Writes all bytes straight to the standard output / error handle, retrying partial
// writes. Throws OsError (a closed descriptor, a full device, ...).
void write_stdout(std::string_view bytes);
void write_stderr(std::string_view bytes);

// Whether standard output / error is an interactive terminal or console.
bool stdout_is_terminal();
bool stderr_is_terminal();

// Ends the process at once with `status`, without running destructors of statics (other
// threads may still be running).
[[noreturn]] void exit_now(int status);

// Ends the process with the platform's fast-fail abort.
[[noreturn]] void abort_fast();

}  // namespace skorrel::platform
