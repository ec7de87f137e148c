#pragma once
// Publishing through one fixed temporary file, for the fault shared_tmp: every send to an
// agent writes its body to the same file and then renames that file into the inbox. Sends
// that overlap share the file, so one of them may publish the other's body (or a mix of
// both) and the other finds nothing left to rename: its message is lost. The two steps are
// separate functions so that a caller can interleave them.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "morv/store.h"

namespace morv {

// The one temporary file every send to the agent of `store` writes through.
std::filesystem::path shared_temp_file(const AgentStore& store);

// Creates or truncates the shared temporary file and writes `body` into it.
void write_shared_temp(const AgentStore& store, std::string_view body);

// Renames the shared temporary file into the inbox as a new message and gives the message's
// file name; nothing when the file has gone (another send has renamed it first). Other
// failures throw std::filesystem::filesystem_error.
std::optional<std::string> publish_shared_temp(const AgentStore& store);

}  // namespace morv
