#pragma once
// What the platform tests ask the system directly, and the few answers that differ by
// system, so that one contract test can run on every system. One source per system:
// os_probe_posix.cpp, os_probe_win32.cpp.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/process.h"

namespace skorrel::testing {

// The exit code Child reports for a child ended by Child::kill.
std::int32_t killed_exit_code();
// The exit code Child reports for a child ended by abort_fast.
std::int32_t fast_fail_exit_code();
// Whether `code` is the error of a write to a pipe whose reader has gone.
bool is_broken_pipe_error(int code);
// Whether a child started from now on could inherit the pipe end.
bool is_inheritable(const platform::Pipe& pipe);

// The stack reserved for the calling thread, in bytes.
std::size_t current_stack_reservation();
// The calling thread's name as the system keeps it, as UTF-8; empty when it keeps none.
std::string system_thread_name();

// The processors the calling thread may run on (Windows: this process, within its processor
// group), in ascending order.
std::vector<unsigned> allowed_processors();

// `processors` as test_child.cpp's "affinity" mode prints them: "0,2,3".
inline std::string processor_list(const std::vector<unsigned>& processors) {
  std::string text;
  for (const unsigned processor : processors) text += (text.empty() ? "" : ",") + std::to_string(processor);
  return text;
}

// Makes `code` the calling thread's last OS error.
void set_last_os_error(int code);

// The error codes of the file calls for: a missing file, a directory read as a file, a
// missing parent directory, a file where a directory is to be made, and a file in the path
// of a directory to be made.
struct FileErrors {
  int missing_file;
  int is_directory;
  int missing_parent;
  int file_in_the_way;
  int file_as_parent;
};
FileErrors file_errors();

// Reads this process's standard input; 0 at its end (or on an error).
std::size_t read_stdin(char* buffer, std::size_t size);

}  // namespace skorrel::testing
