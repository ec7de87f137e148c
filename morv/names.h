#pragma once
// Names that become path components: agent names given by users, and the random ids and
// message file names the stand-in makes itself.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace morv {

constexpr std::size_t MAX_AGENT_NAME_BYTES = 128;

// Why `name` cannot be an agent name (or a sender name), or nothing when it can: 1 to 128 bytes of
// [A-Za-z0-9._-], not "." or "..", no trailing '.', and no Windows device name (CON, NUL,
// COM1 and the like, with or without an extension).
std::optional<std::string> agent_name_problem(std::string_view name);

// 32 lowercase hex digits from std::random_device. Not a cryptographic generator, but
// unguessable enough for ids that only keep honest processes apart.
std::string random_hex_id();

// A new message file name, unique across processes and sorting by the wall-clock time of
// its making: 20-digit nanoseconds since the Unix epoch, this process's random token and a
// per-process counter, ending in MESSAGE_SUFFIX.
std::string new_message_name();

inline constexpr std::string_view MESSAGE_SUFFIX = ".msg";

// When the message of `file_name` (made by new_message_name) was made; nothing for a name of
// another form.
std::optional<std::chrono::system_clock::time_point> message_time(std::string_view file_name);

// Whether a file name in the inbox is a message that claimers consider.
bool is_message_name(std::string_view file_name);

}  // namespace morv
