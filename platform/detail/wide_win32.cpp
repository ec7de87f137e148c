/*
 * Converts text between UTF-8 and UTF-16 for the wide Windows API. Both directions run the same
 * loop: a helper picks where the next piece ends, a first API call measures the output, the result
 * string grows by that much, and a second call fills the new part. The strict variant looks for
 * unpaired surrogates first and then uses the ordinary conversion. Empty input skips the loop and
 * gives an empty string.
 */
#include "platform/detail/wide_win32.h"

#include <windows.h>

#include <climits>

namespace skorrel::platform::detail {
namespace {

// Both conversions work in pieces below INT_MAX, the largest length the API takes.
constexpr std::size_t CHUNK = 1u << 30;

// A UTF-8 chunk boundary must not split a sequence: back off over continuation bytes.
std::size_t utf8_chunk_end(std::string_view text, std::size_t start) {
  std::size_t end = start + CHUNK;
  if (end >= text.size()) return text.size();
  while (end > start && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return end;
}

std::size_t utf16_chunk_end(std::wstring_view text, std::size_t start) {
  std::size_t end = start + CHUNK;
  if (end >= text.size()) return text.size();
  // A low surrogate at the cut may be the second half of a pair, so the cut moves back one unit
  // and the pair goes whole into the next piece.
  if (text[end] >= 0xDC00 && text[end] <= 0xDFFF) --end;
  return end;
}

bool is_high(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool is_low(wchar_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

std::wstring to_wide(std::string_view text) {
  std::wstring wide;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = utf8_chunk_end(text, start);
    const int length = static_cast<int>(end - start);
    const int needed = ::MultiByteToWideChar(CP_UTF8, 0, text.data() + start, length, nullptr, 0);
    if (needed > 0) {
      const std::size_t at = wide.size();
      wide.resize(at + static_cast<std::size_t>(needed));
      ::MultiByteToWideChar(CP_UTF8, 0, text.data() + start, length, wide.data() + at, needed);
    }
    start = end;
  }
  return wide;
}

std::string to_utf8(std::wstring_view text) {
  std::string bytes;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = utf16_chunk_end(text, start);
    const int length = static_cast<int>(end - start);
    const int needed =
        ::WideCharToMultiByte(CP_UTF8, 0, text.data() + start, length, nullptr, 0, nullptr, nullptr);
    if (needed > 0) {
      const std::size_t at = bytes.size();
      bytes.resize(at + static_cast<std::size_t>(needed));
      ::WideCharToMultiByte(CP_UTF8, 0, text.data() + start, length, bytes.data() + at, needed, nullptr,
                            nullptr);
    }
    start = end;
  }
  return bytes;
}

std::optional<std::string> to_utf8_strict(std::wstring_view text) {
  // This scan has to come before the conversion, which would turn a lone surrogate into U+FFFD and
  // so hide it. D83D DE00 is a pair and both units are stepped over; D83D followed by 0041 gives
  // nothing.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (is_high(text[i]) && i + 1 < text.size() && is_low(text[i + 1])) {
      ++i;
    } else if (is_high(text[i]) || is_low(text[i])) {
      return std::nullopt;
    }
  }
  return to_utf8(text);
}

}  // namespace skorrel::platform::detail
