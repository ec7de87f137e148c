#pragma once
// Steps of the race scenario that stand on their own: the listener's settle and session,
// and its end.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "race/collector.h"
#include "race/scenario.h"

namespace skorrel::detail {

// The folder of an agent in a home, where the product keeps its info.json.
std::filesystem::path agent_directory(const std::filesystem::path& home, const std::string& agent_name);

// The session the listener announced in the agent's info.json; read once, no retry. Fails
// the run with `missing` ("info.json missing" by default), "info.json parse" or
// "session_id field missing".
std::string read_session_id(const std::filesystem::path& home, const std::string& agent_name,
                            std::string_view missing = "info.json missing");

// The run's waits, each ended at the run's deadline at the latest; without one, plain sleeps
// and deadlines of their own.
class Waits {
 public:
  explicit Waits(std::optional<RaceClock::time_point> deadline) : deadline_(deadline) {}

  // Sleeps `time`; when the deadline comes first, sleeps until then and fails the run with
  // DEADLINE_PASSED and `step`.
  void pause(std::chrono::milliseconds time, std::string_view step) const;
  // The end of a wait of `time` from now, no later than the deadline.
  RaceClock::time_point until(std::chrono::milliseconds time) const;
  // Fails the run as pause does once the deadline has passed.
  void check(std::string_view step) const;

 private:
  std::optional<RaceClock::time_point> deadline_;
};

// The listener settles for a fixed time, or until it has announced its session, within
// that time, or until `listener_ended` says it has failed (nothing more is to come); false
// when a settle until ready ran out of its time.
bool settle(const RaceTiming& timing, const Waits& waits, const std::filesystem::path& home,
            const std::string& agent_name, const std::function<bool()>& listener_ended = {});

// Ends the listener and every process it started, then waits for the reader to reach the
// end of its output, at most LISTENER_OUTPUT_END_WAIT; false when it has not.
bool end_listener(StreamCollector& collector) noexcept;

}  // namespace skorrel::detail
