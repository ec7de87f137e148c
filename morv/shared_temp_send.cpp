/*
 * Sends in two steps through a single fixed path, a write and then a rename to a fresh message
 * name, keeping nothing in memory between them.
 */
#include "morv/shared_temp_send.h"

#include <system_error>

#include "morv/file_util.h"
#include "morv/names.h"
#include "morv/system.h"

namespace morv {

std::filesystem::path shared_temp_file(const AgentStore& store) { return store.temp_dir() / "send.tmp"; }

void write_shared_temp(const AgentStore& store, std::string_view body) { write_file(shared_temp_file(store), body); }

std::optional<std::string> publish_shared_temp(const AgentStore& store) {
  const std::string name = new_message_name();
  const std::filesystem::path target = store.inbox_dir() / name;
  const std::error_code error = claim_rename(shared_temp_file(store), target);
  // The inbox must exist beforehand: rename(2) gives this code for a missing target directory too.
  if (error == std::errc::no_such_file_or_directory) return std::nullopt;
  if (error) throw std::filesystem::filesystem_error("cannot rename", shared_temp_file(store), target, error);
  return name;
}

}  // namespace morv
