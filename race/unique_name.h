#pragma once
// Process-unique names for the agent and the message token.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace skorrel {

// "{prefix}_{pid}_{nanos}": this process's id and the wall clock in whole nanoseconds since
// the Unix epoch (0 before it). Two calls within one clock tick give the same name.
std::string unique_name(std::string_view prefix);

// The same name for a given process id and clock reading.
std::string unique_name_at(std::string_view prefix, std::uint32_t pid, std::chrono::system_clock::time_point now);

}  // namespace skorrel
