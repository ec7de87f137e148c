/*
 * Reads and writes whole files and creates directories through POSIX calls, turning failures into
 * OsError with the operation's name. The read and write functions hold their descriptor in a
 * guard, so a throw in mid-loop still closes it. One call may move fewer bytes than asked, so both
 * loop until the end of the file or of the input.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/detail/eintr_posix.h"
#include "platform/file_io.h"
#include "platform/os_error.h"

namespace skorrel::platform {
namespace {

using detail::retry_on_eintr;

// Closes the descriptor when the scope ends, whatever the way out.
class FdGuard {
 public:
  explicit FdGuard(int fd) noexcept : fd_(fd) {}
  FdGuard(const FdGuard&) = delete;
  FdGuard& operator=(const FdGuard&) = delete;
  ~FdGuard() {
    if (fd_ != -1) ::close(fd_);
  }
  // Hands the descriptor back, for a close whose result matters.
  int release() noexcept {
    const int fd = fd_;
    // With -1 stored, the destructor skips its close; a second close could hit an unrelated file
    // that has been given the same number.
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

bool is_existing_directory(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Tries the deepest directory first and climbs only on ENOENT. For "a/b/c" with nothing there, the
// first calls fail for "a/b/c" and "a/b", "a" is made, and the other two are made as the recursion
// returns.
void make_dirs(const std::filesystem::path& path, const std::string& operation) {
  if (::mkdir(path.c_str(), 0777) == 0) return;
  // Copied at once, since the later stat may overwrite errno.
  int error = errno;
  if (error == ENOENT) {
    const std::filesystem::path parent = path.parent_path();
    if (!parent.empty() && parent != path) {
      make_dirs(parent, operation);
      if (::mkdir(path.c_str(), 0777) == 0) return;
      error = errno;
    }
  }
  // Someone else may have made it meanwhile; only a directory counts as success.
  if (error == EEXIST && is_existing_directory(path)) return;
  throw OsError(operation, error);
}

}  // namespace

std::string read_file(const std::filesystem::path& path) {
  const std::string operation = "read file " + path.string();
  const int fd = retry_on_eintr([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); });
  if (fd == -1) throw OsError(operation, errno);
  FdGuard guard(fd);

  std::string bytes;
  struct stat info {};
  // The size only saves reallocations. A file can grow or shrink while it is read, so the loop
  // below relies on read returning 0 for the end.
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    bytes.reserve(static_cast<std::size_t>(info.st_size));
  }
  char buffer[65536];
  for (;;) {
    const ssize_t got = retry_on_eintr([&] { return ::read(fd, buffer, sizeof buffer); });
    if (got == -1) throw OsError(operation, errno);
    if (got == 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  const std::string operation = "write file " + path.string();
  const int fd = retry_on_eintr(
      [&] { return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666); });
  if (fd == -1) throw OsError(operation, errno);
  FdGuard guard(fd);

  while (!bytes.empty()) {
    const ssize_t put = retry_on_eintr([&] { return ::write(fd, bytes.data(), bytes.size()); });
    if (put == -1) throw OsError(operation, errno);
    if (put == 0) throw OsError(operation, "the file took no bytes");
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  // Some file systems report a failed write-back only here.
  if (::close(guard.release()) == -1 && errno != EINTR) throw OsError(operation, errno);
}

void create_dir_all(const std::filesystem::path& path) {
  if (path.empty()) throw OsError("create directory", ENOENT);
  make_dirs(path.lexically_normal(), "create directory " + path.string());
}

FileStream create_file_stream(const std::filesystem::path& path, std::string_view operation) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) throw OsError(operation, errno);
  return FileStream(file);
}

}  // namespace skorrel::platform
