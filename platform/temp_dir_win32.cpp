#include <windows.h>

#include <cstdint>
#include <random>
#include <string>

#include "platform/os_error.h"
#include "platform/temp_dir.h"

namespace skorrel::platform {
namespace {

constexpr int ATTEMPTS = 100;

std::wstring random_suffix() {
  // rand_s underneath with mingw: no seed of ours to collide with another process's.
  static thread_local std::random_device device;
  static constexpr wchar_t ALPHABET[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
  std::wstring suffix;
  for (int i = 0; i < 10; ++i) suffix += ALPHABET[device() % 36];
  return suffix;
}

}  // namespace

std::filesystem::path system_temp_dir() {
  std::wstring buffer(MAX_PATH + 1, L'\0');
  for (;;) {
    const DWORD length = ::GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (length == 0) return std::filesystem::path(L"C:\\Windows\\Temp");
    if (length < buffer.size()) {
      buffer.resize(length);
      break;
    }
    buffer.assign(length + 1, L'\0');
  }
  // GetTempPathW ends the path with a backslash; the path of a directory has none.
  std::filesystem::path path(buffer);
  if (path.has_relative_path() && !path.has_filename()) path = path.parent_path();
  return path;
}

// The directory gets the default security of its parent: the user's temporary directory
// is the user's alone already, so no owner-only ACL is set.
TempDir TempDir::create() {
  const std::filesystem::path parent = system_temp_dir();
  DWORD error = ERROR_SUCCESS;
  for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
    std::filesystem::path path = parent / (L".tmp" + random_suffix());
    if (::CreateDirectoryW(path.c_str(), nullptr)) return TempDir(std::move(path));
    error = ::GetLastError();
    if (error != ERROR_ALREADY_EXISTS) break;
  }
  throw OsError("create temporary directory in " + parent.string(), static_cast<int>(error));
}

}  // namespace skorrel::platform
