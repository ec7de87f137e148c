#pragma once
// The little the stand-in needs from the operating system beyond standard C++.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

namespace morv {

// Puts standard input and output into binary mode and makes a write to a closed pipe fail
// with an error instead of ending the process by a signal.
void prepare_stdio();

// The environment variable `name` as a path; nothing when it is unset or empty.
std::optional<std::filesystem::path> env_path(std::string_view name);

// Opens a file for binary reading, letting others rename or delete it meanwhile (a rival
// claimant may still hold it for its own rename). nullptr with errno set on failure.
std::FILE* open_for_reading(const std::filesystem::path& path);

// Renames the file `from` to `to`, a name nobody else uses. When several processes rename
// the same file at once exactly one succeeds; the others get
// std::errc::no_such_file_or_directory. Other failures keep the system's own code.
std::error_code claim_rename(const std::filesystem::path& from, const std::filesystem::path& to);

// Renames the file `from` over `to` in one step: a reader finds the old file or the new one,
// never none. Windows refuses to replace a file that another process holds open, even one
// opened to share deletion; there the rename is tried again for up to REPLACE_PATIENCE, since
// a reader holds such a file for one read. Failures keep the system's own code.
std::error_code replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

inline constexpr std::chrono::milliseconds REPLACE_PATIENCE{2000};

// Whether something is at `path`, asked by one call of its own (access(2) on POSIX, which
// the stand-in makes nowhere else, so that a tracer can single it out). True unless the
// system says that nothing is there: an error of another kind counts as present.
bool file_present(const std::filesystem::path& path);

// This process's id.
std::uint64_t current_process_id();

// What waiting for another process to end found.
enum class ProcessEnd {
  ended,      // it has ended (or no process has that id any more)
  timed_out,  // it was still running when the wait ran out
  unknown,    // the system gives no way to watch it here
};

// Waits at most `limit` for the process `pid` (not a child of this one) to end. Once it
// reports `ended`, the process's parent finds it ended too.
ProcessEnd wait_for_process_end(std::uint64_t pid, std::chrono::milliseconds limit);

}  // namespace morv
