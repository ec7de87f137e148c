#include <windows.h>

#include <string>

#include "platform/detail/wide_win32.h"
#include "platform/environment.h"

namespace skorrel::platform {

EnvLookup lookup_env(std::string_view name) {
  EnvLookup result;
  // A name with '=' in it would find a variable whose name merely starts with it (and the
  // hidden "=C:" entries), one with NUL would be cut short.
  if (name.empty() || name.find('=') != std::string_view::npos || name.find('\0') != std::string_view::npos) {
    return result;
  }
  const std::wstring key = detail::to_wide(name);
  std::wstring value(256, L'\0');
  for (;;) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD length = ::GetEnvironmentVariableW(key.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) {
      // Zero is both "absent" and "set to the empty text"; only the error code tells.
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return result;
      value.clear();
      break;
    }
    if (length < value.size()) {
      value.resize(length);
      break;
    }
    // Too small: `length` is the size needed, the terminating NUL included. The variable
    // may grow meanwhile, hence the loop.
    value.assign(length, L'\0');
  }
  std::optional<std::string> text = detail::to_utf8_strict(value);
  if (!text) {
    result.state = EnvLookup::State::not_unicode;
    return result;
  }
  result.state = EnvLookup::State::present;
  result.value = std::move(*text);
  return result;
}

}  // namespace skorrel::platform
