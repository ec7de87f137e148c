/*
 * Creates the log file and appends lines to it, flushing after each one so that a failed write
 * surfaces at once as an OsError naming the path.
 */
#include "runner/log_file.h"

#include <cerrno>

#include "platform/file_io.h"
#include "platform/os_error.h"

namespace skorrel {

LogFile LogFile::create(const std::filesystem::path& path) {
  const std::string name = platform::path_to_utf8(path);
  return LogFile(platform::create_file_stream(path, "create log file " + name), name);
}

void LogFile::write(std::string_view line) {
  // Cleared so that an older error is not reported; if the failing call sets none, EIO stands in.
  errno = 0;
  if (std::fwrite(line.data(), 1, line.size(), file_.get()) != line.size() || std::fflush(file_.get()) != 0) {
    throw platform::OsError("write to log file " + path_, errno != 0 ? errno : EIO);
  }
}

}  // namespace skorrel
