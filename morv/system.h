#pragma once
// The little the stand-in needs from the operating system beyond standard C++.

#include <filesystem>
#include <optional>
#include <string_view>

namespace morv {

// Puts standard input and output into binary mode and makes a write to a closed pipe fail
// with an error instead of ending the process by a signal.
void prepare_stdio();

// The environment variable `name` as a path; nothing when it is unset or empty.
std::optional<std::filesystem::path> env_path(std::string_view name);

}  // namespace morv
