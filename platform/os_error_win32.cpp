#include <windows.h>

#include <string>

#include "platform/detail/wide_win32.h"
#include "platform/os_error.h"

namespace skorrel::platform {

std::string describe_os_error(int code) {
  wchar_t* buffer = nullptr;
  // The system's own text in the user's language, without inserts: a message with "%1" in
  // it would otherwise read arguments we never pass.
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  if (length == 0 || buffer == nullptr) return "Unknown error " + std::to_string(code);
  std::wstring_view text(buffer, length);
  // Messages end with ".\r\n"; the line end would break the one-line form of OsError.
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) {
    text.remove_suffix(1);
  }
  std::string description = detail::to_utf8(text);
  ::LocalFree(buffer);
  return description;
}

int last_os_error() { return static_cast<int>(::GetLastError()); }

}  // namespace skorrel::platform
