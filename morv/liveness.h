#pragma once
// How `stop` reaches a listener and learns that it has gone. A running listener owns
// listeners/<id>.alive and removes it as its very last act; `stop` asks it to end by
// writing listeners/<id>.stop. Requests name one listener, so a listener started after a
// stop never sees that stop. A mark left by a listener that was killed stays behind; a
// stop waiting for it gives up after its bounded wait.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "morv/store.h"

namespace morv {

// Announces the listener `id`. Throws std::filesystem::filesystem_error.
void mark_listener_alive(const AgentStore& store, std::string_view id);

// Removes the listener's stop request, then its alive mark. Errors are ignored: the
// directory may already be gone.
void clear_listener(const AgentStore& store, std::string_view id) noexcept;

// Whether a stop request for listener `id` is there.
bool stop_requested(const AgentStore& store, std::string_view id);

// Writes a stop request for listener `id`. Throws std::filesystem::filesystem_error.
void request_stop(const AgentStore& store, std::string_view id);

// The process id in listener `id`'s alive mark; nothing when the mark is gone or holds
// none.
std::optional<std::uint64_t> listener_process(const AgentStore& store, std::string_view id);

// Whether listener `id` still carries its alive mark.
bool listener_alive(const AgentStore& store, std::string_view id);

// Ids of the listeners with an alive mark. Throws std::filesystem::filesystem_error.
std::vector<std::string> live_listeners(const AgentStore& store);

}  // namespace morv
