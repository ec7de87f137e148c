#include <windows.h>

#include <string>

#include "platform/detail/last_error_win32.h"
#include "platform/file_io.h"
#include "platform/os_error.h"

namespace skorrel::platform {
namespace {

// Closes the handle when the scope ends, whatever the way out.
class HandleGuard {
 public:
  explicit HandleGuard(HANDLE handle) noexcept : handle_(handle) {}
  HandleGuard(const HandleGuard&) = delete;
  HandleGuard& operator=(const HandleGuard&) = delete;
  ~HandleGuard() {
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
  }
  HANDLE release() noexcept {
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return handle;
  }

 private:
  HANDLE handle_;
};

using detail::fail;

bool is_existing_directory(const std::filesystem::path& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

void make_dirs(const std::filesystem::path& path, const std::string& operation) {
  if (::CreateDirectoryW(path.c_str(), nullptr)) return;
  DWORD error = ::GetLastError();
  if (error == ERROR_PATH_NOT_FOUND) {
    const std::filesystem::path parent = path.parent_path();
    if (!parent.empty() && parent != path) {
      make_dirs(parent, operation);
      if (::CreateDirectoryW(path.c_str(), nullptr)) return;
      error = ::GetLastError();
    }
  }
  // Someone else may have made it meanwhile, and a drive root "exists" without being
  // creatable; only a directory counts as success.
  if ((error == ERROR_ALREADY_EXISTS || error == ERROR_ACCESS_DENIED) && is_existing_directory(path)) return;
  throw OsError(operation, static_cast<int>(error));
}

}  // namespace

std::string read_file(const std::filesystem::path& path) {
  const std::string operation = "read file " + path_to_utf8(path);
  // Others may rename or delete the file while we read it, as they could on POSIX.
  const HANDLE handle =
      ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) fail(operation);
  HandleGuard guard(handle);

  std::string bytes;
  LARGE_INTEGER size{};
  if (::GetFileSizeEx(handle, &size) && size.QuadPart > 0) bytes.reserve(static_cast<std::size_t>(size.QuadPart));
  char buffer[65536];
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(handle, buffer, sizeof buffer, &got, nullptr)) fail(operation);
    if (got == 0) return bytes;
    bytes.append(buffer, got);
  }
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  const std::string operation = "write file " + path_to_utf8(path);
  const HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) fail(operation);
  HandleGuard guard(handle);

  while (!bytes.empty()) {
    const DWORD chunk = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
    DWORD put = 0;
    if (!::WriteFile(handle, bytes.data(), chunk, &put, nullptr)) fail(operation);
    if (put == 0) throw OsError(operation, "the file took no bytes");
    bytes.remove_prefix(put);
  }
  if (!::CloseHandle(guard.release())) fail(operation);
}

void create_dir_all(const std::filesystem::path& path) {
  if (path.empty()) throw OsError("create directory", ERROR_PATH_NOT_FOUND);
  make_dirs(path.lexically_normal(), "create directory " + path_to_utf8(path));
}

FileStream create_file_stream(const std::filesystem::path& path, std::string_view operation) {
  // By the wide path: a narrow one goes through the ANSI code page, which cannot name most
  // files. The C library opens the file with CreateFileW, whose error is the system's own.
  ::SetLastError(ERROR_SUCCESS);
  std::FILE* file = ::_wfopen(path.c_str(), L"wb");
  if (file == nullptr) {
    const DWORD error = ::GetLastError();
    throw OsError(operation, static_cast<int>(error != ERROR_SUCCESS ? error : ERROR_OPEN_FAILED));
  }
  return FileStream(file);
}

}  // namespace skorrel::platform
