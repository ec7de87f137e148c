/*
 * Plain substring searches over bytes.
 */
#include "text/occurrences.h"

namespace skorrel::text {

std::uint64_t count_occurrences(std::string_view haystack, std::string_view needle) {
  // An empty needle is found at every position and would never move the search forward, so the
  // loop below would not end.
  if (needle.empty()) return 0;
  std::uint64_t count = 0;
  for (std::size_t at = haystack.find(needle); at != std::string_view::npos;
       at = haystack.find(needle, at + needle.size())) {
    ++count;
  }
  return count;
}

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

}  // namespace skorrel::text
