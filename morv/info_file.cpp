/*
 * Builds the listener's JSON record and searches the agents' records for a session id. The search
 * reads records through session_id_in, which gives nothing for the broken shapes that info_text
 * can produce, so such an agent is passed over and the search goes on.
 */
#include "morv/info_file.h"

#include <nlohmann/json.hpp>

#include "morv/file_util.h"
#include "morv/names.h"

namespace morv {

namespace {

namespace fs = std::filesystem;

}  // namespace

std::string info_text(std::string_view agent, std::string_view session_id, Fault fault) {
  if (fault == Fault::info_not_json) return "agent " + std::string(agent) + ", no JSON here\n";
  nlohmann::json info = nlohmann::json::object();
  info["agent"] = std::string(agent);
  switch (fault) {
    case Fault::session_not_string:
      info["session_id"] = 42;
      break;
    case Fault::session_null:
      info["session_id"] = nullptr;
      break;
    case Fault::session_missing:
      break;
    default:
      info["session_id"] = std::string(session_id);
      break;
  }
  return info.dump() + "\n";
}

void write_info(const AgentStore& store, std::string_view session_id, Fault fault) {
  // The temporary file sits beside info.json, so the rename never crosses file systems.
  write_file_atomically(store.info_file(), info_text(store.agent(), session_id, fault),
                        store.dir());
}

std::optional<std::string> session_id_in(std::string_view json_text) {
  // With exceptions switched off, malformed text yields a discarded value. That is not an object,
  // so the next check covers it too.
  const nlohmann::json document =
      nlohmann::json::parse(json_text.begin(), json_text.end(), nullptr, false);
  if (!document.is_object()) return std::nullopt;
  const auto member = document.find("session_id");
  if (member == document.end() || !member->is_string()) return std::nullopt;
  return member->get<std::string>();
}

std::optional<std::string> find_agent_by_session(const fs::path& kesh_home,
                                                 std::string_view session_id) {
  // Without this, an empty id would match a record whose session_id is an empty string.
  if (session_id.empty()) return std::nullopt;
  for (const fs::directory_entry& entry : fs::directory_iterator(AgentStore::root(kesh_home))) {
    const std::string agent = entry.path().filename().string();
    if (agent_name_problem(agent)) continue;
    std::string text;
    try {
      text = read_file(AgentStore(kesh_home, agent).info_file());
    } catch (const fs::filesystem_error&) {
      // An agent may have no record yet, or lose it during the search; the others must still be
      // looked at.
      continue;
    }
    // An empty optional equals no id. If two records held the same id, the first in directory
    // order would win, and that order is unspecified.
    if (session_id_in(text) == session_id) return agent;
  }
  return std::nullopt;
}

}  // namespace morv
