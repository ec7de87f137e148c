#include "morv/system.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace morv {

void prepare_stdio() {
  // Text mode would turn "\n" into "\r\n" on output and end the input at a Ctrl-Z byte;
  // message bodies are bytes and travel unchanged.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

std::optional<std::filesystem::path> env_path(std::string_view name) {
  // The wide lookup keeps a home path outside the ANSI code page intact.
  const std::wstring wide_name(name.begin(), name.end());
  const wchar_t* value = _wgetenv(wide_name.c_str());
  if (value == nullptr || *value == L'\0') return std::nullopt;
  return std::filesystem::path(value);
}

std::FILE* open_for_reading(const std::filesystem::path& path) {
  // The C runtime's fopen shares neither rename nor delete: it would fail while a rival
  // claimant's rename attempt still holds the file.
  const HANDLE handle =
      ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    errno = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ENOENT : EACCES;
    return nullptr;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
  if (fd == -1) {
    ::CloseHandle(handle);
    return nullptr;
  }
  std::FILE* file = _fdopen(fd, "rb");
  if (file == nullptr) _close(fd);
  return file;
}

std::error_code claim_rename(const std::filesystem::path& from, const std::filesystem::path& to) {
  // Without MOVEFILE_REPLACE_EXISTING (and without the copy fallback that std::filesystem
  // allows, which is not atomic) this is one atomic rename, like rename(2). The library's
  // own rename would also report the loser's "file not found" as a plain I/O error.
  if (::MoveFileExW(from.c_str(), to.c_str(), 0)) return {};
  const DWORD error = ::GetLastError();
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
    return std::make_error_code(std::errc::no_such_file_or_directory);
  }
  return std::error_code(static_cast<int>(error), std::system_category());
}

std::error_code replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  // A held target fails with ERROR_ACCESS_DENIED (a sharing violation on some file systems).
  // So does a target that can never be replaced, a directory say: it fails after the wait.
  const auto deadline = std::chrono::steady_clock::now() + REPLACE_PATIENCE;
  std::chrono::milliseconds pause{1};
  for (;;) {
    if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return {};
    const DWORD error = ::GetLastError();
    const bool held = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION;
    if (!held || std::chrono::steady_clock::now() >= deadline) {
      return std::error_code(static_cast<int>(error), std::system_category());
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
}

bool file_present(const std::filesystem::path& path) {
  if (::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  const DWORD error = ::GetLastError();
  return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

std::uint64_t current_process_id() { return ::GetCurrentProcessId(); }

ProcessEnd wait_for_process_end(std::uint64_t pid, std::chrono::milliseconds limit) {
  HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) {
    return ::GetLastError() == ERROR_INVALID_PARAMETER ? ProcessEnd::ended : ProcessEnd::unknown;
  }
  const DWORD waited = ::WaitForSingleObject(process, static_cast<DWORD>(limit.count()));
  ::CloseHandle(process);
  if (waited == WAIT_OBJECT_0) return ProcessEnd::ended;
  return waited == WAIT_TIMEOUT ? ProcessEnd::timed_out : ProcessEnd::unknown;
}

}  // namespace morv
