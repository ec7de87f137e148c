#pragma once
// The listener's record, info.json: {"agent":"<name>","session_id":"<32 hex digits>"}.
// The host's hook check finds its agent by that session id.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "morv/fault.h"
#include "morv/store.h"

namespace morv {

// The text of info.json for `agent` and `session_id`, broken in the way `fault` asks for
// (info_not_json, session_not_string, session_null, session_missing); sound otherwise.
std::string info_text(std::string_view agent, std::string_view session_id, Fault fault);

// Writes the store's info.json atomically. Throws std::filesystem::filesystem_error.
void write_info(const AgentStore& store, std::string_view session_id, Fault fault);

// The string member `session_id` of a JSON object text (an info.json or a hook payload);
// nothing when the text is not such an object.
std::optional<std::string> session_id_in(std::string_view json_text);

// The agent whose info.json holds `session_id`, nothing when none does. Agent directories
// without a readable, sound info.json are passed over. Throws
// std::filesystem::filesystem_error when the store itself cannot be listed.
std::optional<std::string> find_agent_by_session(const std::filesystem::path& kesh_home,
                                                 std::string_view session_id);

}  // namespace morv
