#include <windows.h>

#include <stdlib.h>

#include "unittests/support/scoped_env.h"

namespace skorrel::testing {
namespace {

// UTF-8 to UTF-16. Text that is not valid UTF-8 keeps its ASCII bytes and turns every other
// byte into an unpaired surrogate, which is how a Windows environment holds a value that is
// not Unicode.
std::wstring widen(const std::string& text) {
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  const int needed = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
  if (needed > 0) {
    std::wstring wide(static_cast<std::size_t>(needed), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, wide.data(), needed);
    return wide;
  }
  std::wstring wide;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    wide += static_cast<wchar_t>(byte < 0x80 ? byte : 0xDC00 | byte);
  }
  return wide;
}

}  // namespace

void set_env_var(const std::string& name, const std::optional<std::string>& value) {
  const std::wstring wide_name = widen(name);
  const std::wstring wide_value = value ? widen(*value) : std::wstring();
  // The C runtime's copy first (for getenv), then the system's own, which is what children
  // and GetEnvironmentVariableW see; the runtime takes an empty value for a removal.
  ::_wputenv_s(wide_name.c_str(), wide_value.c_str());
  ::SetEnvironmentVariableW(wide_name.c_str(), value ? wide_value.c_str() : nullptr);
}

}  // namespace skorrel::testing
