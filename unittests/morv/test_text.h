#pragma once
// Small text helpers for the stand-in's tests.

#include <cstddef>
#include <string>
#include <string_view>

namespace skorrel::testing {

// Non-overlapping occurrences of `needle` in `text`.
inline std::size_t occurrences(std::string_view text, std::string_view needle) {
  std::size_t count = 0;
  for (std::size_t at = text.find(needle); at != std::string_view::npos;
       at = text.find(needle, at + needle.size())) {
    ++count;
  }
  return count;
}

inline bool contains(std::string_view text, std::string_view needle) {
  return text.find(needle) != std::string_view::npos;
}

inline std::string payload_for(std::string_view session) {
  return "{\"session_id\":\"" + std::string(session) + "\"}";
}

}  // namespace skorrel::testing
