#include "runner/log_file.h"

#include <cerrno>

#include "platform/os_error.h"

namespace skorrel {

LogFile LogFile::create(const std::filesystem::path& path) {
  std::FILE* file = std::fopen(path.string().c_str(), "wb");
  if (file == nullptr) throw platform::OsError("create log file " + path.string(), errno);
  return LogFile(std::unique_ptr<std::FILE, Closer>(file), path.string());
}

void LogFile::write(std::string_view line) {
  errno = 0;
  if (std::fwrite(line.data(), 1, line.size(), file_.get()) != line.size() || std::fflush(file_.get()) != 0) {
    throw platform::OsError("write to log file " + path_, errno != 0 ? errno : EIO);
  }
}

}  // namespace skorrel
