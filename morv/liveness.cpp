/*
 * Keeps a listener's state as two small files named by its id plus a suffix. The alive file
 * carries the process id as text, while the stop file counts by its presence alone. A listener and
 * the process that stops it share nothing but these files, so a query here looks at the disk
 * afresh.
 */
#include "morv/liveness.h"

#include <charconv>
#include <system_error>

#include "morv/file_util.h"
#include "morv/system.h"

namespace morv {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view ALIVE_SUFFIX = ".alive";
constexpr std::string_view STOP_SUFFIX = ".stop";

fs::path mark_path(const AgentStore& store, std::string_view id, std::string_view suffix) {
  return store.listeners_dir() / (std::string(id) + std::string(suffix));
}

// An error in looking, such as a denied directory, counts as absent rather than throwing.
bool file_exists(const fs::path& path) {
  std::error_code error;
  return fs::exists(path, error);
}

}  // namespace

void mark_listener_alive(const AgentStore& store, std::string_view id) {
  write_file_atomically(mark_path(store, id, ALIVE_SUFFIX), std::to_string(current_process_id()) + "\n",
                        store.temp_dir());
}

std::optional<std::uint64_t> listener_process(const AgentStore& store, std::string_view id) {
  std::string text;
  try {
    text = read_file(mark_path(store, id, ALIVE_SUFFIX));
  } catch (const fs::filesystem_error&) {
    return std::nullopt;
  }
  std::uint64_t pid = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), pid);
  // Accepts only digits followed by one newline, as mark_listener_alive writes them. "123\n" gives
  // 123; "123", "123 \n", an empty file and a number beyond 64 bits give nothing.
  if (error != std::errc() || end == text.data() || std::string_view(end, text.data() + text.size()) != "\n") {
    return std::nullopt;
  }
  return pid;
}

void clear_listener(const AgentStore& store, std::string_view id) noexcept {
  std::error_code ignored;
  // The alive mark must go last: its absence tells a waiting stop that the listener is done.
  fs::remove(mark_path(store, id, STOP_SUFFIX), ignored);
  fs::remove(mark_path(store, id, ALIVE_SUFFIX), ignored);
}

bool stop_requested(const AgentStore& store, std::string_view id) {
  return file_exists(mark_path(store, id, STOP_SUFFIX));
}

void request_stop(const AgentStore& store, std::string_view id) {
  write_file_atomically(mark_path(store, id, STOP_SUFFIX), "stop\n", store.temp_dir());
}

bool listener_alive(const AgentStore& store, std::string_view id) {
  return file_exists(mark_path(store, id, ALIVE_SUFFIX));
}

std::vector<std::string> live_listeners(const AgentStore& store) {
  std::vector<std::string> ids;
  for (const fs::directory_entry& entry : fs::directory_iterator(store.listeners_dir())) {
    const std::string name = entry.path().filename().string();
    // The strict comparison skips a file named just ".alive", whose id would be empty.
    if (name.size() > ALIVE_SUFFIX.size() &&
        name.compare(name.size() - ALIVE_SUFFIX.size(), ALIVE_SUFFIX.size(), ALIVE_SUFFIX) == 0) {
      ids.push_back(name.substr(0, name.size() - ALIVE_SUFFIX.size()));
    }
  }
  return ids;
}

}  // namespace morv
