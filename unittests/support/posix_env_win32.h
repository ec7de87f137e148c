#pragma once
// setenv and unsetenv for the Windows build of the tests, which use them to set up the
// environment of the process under test. Force-included there (unittests/CMakeLists.txt);
// the C runtime has only _putenv_s, which reads the value in the ANSI code page.
//
// Values are UTF-8. A byte that is not part of valid UTF-8 becomes an unpaired surrogate
// (U+DC00 plus the byte), which is how a Windows environment holds text that is not
// Unicode: a test that sets "\xFF" to get a value that is not Unicode gets one here too.

#include <stdlib.h>

#include <string>

// From windows.h, declared alone: the whole header in every test would bring its macros.
extern "C" __declspec(dllimport) int __stdcall SetEnvironmentVariableW(const wchar_t* name, const wchar_t* value);

namespace skorrel_test_env {

inline std::wstring widen_escaping(const char* text) {
  std::wstring wide;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  for (std::size_t i = 0; bytes[i] != 0;) {
    const unsigned char lead = bytes[i];
    std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    char32_t code = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
    for (std::size_t k = 1; k < length; ++k) {
      if ((bytes[i + k] & 0xC0) != 0x80) {
        length = 0;
        break;
      }
      code = (code << 6) | (bytes[i + k] & 0x3F);
    }
    const bool shortest = length == 1 || (length == 2 && code >= 0x80) || (length == 3 && code >= 0x800) ||
                          (length == 4 && code >= 0x10000);
    if (length == 0 || !shortest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      wide += static_cast<wchar_t>(0xDC00 | lead);
      ++i;
      continue;
    }
    if (code >= 0x10000) {
      wide += static_cast<wchar_t>(0xD800 + ((code - 0x10000) >> 10));
      wide += static_cast<wchar_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
      wide += static_cast<wchar_t>(code);
    }
    i += length;
  }
  return wide;
}

}  // namespace skorrel_test_env

inline int setenv(const char* name, const char* value, int overwrite) {
  if (overwrite == 0 && ::getenv(name) != nullptr) return 0;
  const std::wstring wide_name = skorrel_test_env::widen_escaping(name);
  const std::wstring wide_value = skorrel_test_env::widen_escaping(value);
  // The C runtime's copy first (for getenv), then the system's own, which is what child
  // processes and GetEnvironmentVariableW see; the runtime would drop an empty value.
  ::_wputenv_s(wide_name.c_str(), wide_value.c_str());
  return SetEnvironmentVariableW(wide_name.c_str(), wide_value.c_str()) != 0 ? 0 : -1;
}

inline int unsetenv(const char* name) {
  const std::wstring wide_name = skorrel_test_env::widen_escaping(name);
  ::_wputenv_s(wide_name.c_str(), L"");
  return SetEnvironmentVariableW(wide_name.c_str(), nullptr) != 0 ? 0 : -1;
}
