#pragma once
// Where a text occurs in another.

#include <cstdint>
#include <string_view>

namespace skorrel::text {

// How many times `needle` occurs in `haystack`, counted left to right without overlap
// ("aa" occurs twice in "aaaa", not three times). An empty needle occurs nowhere.
std::uint64_t count_occurrences(std::string_view haystack, std::string_view needle);

// Whether `needle` occurs in `haystack` at all.
bool contains(std::string_view haystack, std::string_view needle);

}  // namespace skorrel::text
