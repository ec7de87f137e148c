#pragma once
// Steps of the race scenario that stand on their own: the listener's settle and session,
// and its end.

#include <filesystem>
#include <string>

#include "race/collector.h"
#include "race/scenario.h"

namespace skorrel::detail {

// The session the listener announced in the agent's info.json; read once, no retry. Fails
// the run with "info.json missing", "info.json parse" or "session_id field missing".
std::string read_session_id(const std::filesystem::path& home, const std::string& agent_name);

// The listener settles for a fixed time, or until it has announced its session, within
// that time.
void settle(const RaceTiming& timing, const std::filesystem::path& home, const std::string& agent_name);

// Ends the listener and every process it started, then waits for the reader to reach the
// end of its output, at most LISTENER_OUTPUT_END_WAIT; false when it has not.
bool end_listener(StreamCollector& collector) noexcept;

}  // namespace skorrel::detail
