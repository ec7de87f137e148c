#pragma once
// The delivery race: a message sent to an agent whose listener runs, followed at once by
// the host's hook check, must be delivered exactly once.

namespace skorrel {

void stream_and_hook_check_deliver_exactly_once();

}  // namespace skorrel
