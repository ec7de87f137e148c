#pragma once
// UTF-8 <-> UTF-16 for the wide Windows API. Windows-only; included by *_win32.cpp files.

#include <optional>
#include <string>
#include <string_view>

namespace skorrel::platform::detail {

// UTF-8 to UTF-16; invalid sequences become U+FFFD.
std::wstring to_wide(std::string_view text);

// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string to_utf8(std::wstring_view text);

// UTF-16 to UTF-8, or nothing when the text holds an unpaired surrogate.
std::optional<std::string> to_utf8_strict(std::wstring_view text);

}  // namespace skorrel::platform::detail
