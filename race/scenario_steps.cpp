/*
 * Carries out the waiting, session lookup and listener shutdown that run_race strings together.
 * The run first settles, which may poll info.json, and then reads the session id from that same
 * file; settling only chooses when to read and how a missing file is reported, so the read repeats
 * every test itself. Pauses and polling limits go through Waits, which cuts them off at the run's
 * optional deadline. Failures surface as panics, except in ending a listener, which reports by its
 * result.
 */
#include "race/scenario_steps.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "failure/panic.h"
#include "platform/file_io.h"
#include "text/utf8.h"

namespace skorrel::detail {

std::filesystem::path agent_directory(const std::filesystem::path& home, const std::string& agent_name) {
  return home / ".kesh" / "morvery" / agent_name;
}

namespace {

using Clock = std::chrono::steady_clock;

std::filesystem::path info_path(const std::filesystem::path& home, const std::string& agent_name) {
  return agent_directory(home, agent_name) / "info.json";
}

// Whether the listener has announced a session yet: read_session_id would succeed now.
bool session_announced(const std::filesystem::path& home, const std::string& agent_name) {
  try {
    const std::string content = platform::read_file(info_path(home, agent_name));
    if (!text::is_valid_utf8(content)) return false;
    const nlohmann::json document = nlohmann::json::parse(content);
    const auto member = document.is_object() ? document.find("session_id") : document.end();
    return member != document.end() && member->is_string();
  } catch (const std::exception&) {
    // An absent or half-written file counts as not announced yet, so the settle loop simply polls
    // again.
    return false;
  }
}

}  // namespace

// `missing` heads the message only when the file can't be read or isn't UTF-8; bad JSON and an
// absent or non-string session_id have messages of their own.
std::string read_session_id(const std::filesystem::path& home, const std::string& agent_name,
                            std::string_view missing) {
  std::string content;
  try {
    content = platform::read_file(info_path(home, agent_name));
  } catch (const std::exception& error) {
    panic_failed_operation(missing, error.what());
  }
  if (!text::is_valid_utf8(content)) {
    panic_failed_operation(missing, "the file is not valid UTF-8");
  }
  nlohmann::json document;
  try {
    document = nlohmann::json::parse(content);
  } catch (const std::exception& error) {
    panic_failed_operation("info.json parse", error.what());
  }
  if (!document.is_object()) panic("session_id field missing");
  const auto member = document.find("session_id");
  if (member == document.end() || !member->is_string()) panic("session_id field missing");
  return member->get<std::string>();
}

void Waits::pause(std::chrono::milliseconds time, std::string_view step) const {
  // With 300 ms left, a 500 ms pause sleeps 300 ms and then panics; one ending exactly at the
  // deadline panics too.
  if (!deadline_ || RaceClock::now() + time < *deadline_) {
    std::this_thread::sleep_for(time);
    return;
  }
  std::this_thread::sleep_until(*deadline_);
  check(step);
}

// A loop bounded by this ends quietly at the deadline, so its caller must call check afterwards to
// tell that from an ordinary timeout.
RaceClock::time_point Waits::until(std::chrono::milliseconds time) const {
  const RaceClock::time_point end = RaceClock::now() + time;
  return deadline_ ? std::min(end, *deadline_) : end;
}

void Waits::check(std::string_view step) const {
  if (deadline_ && RaceClock::now() >= *deadline_) panic(std::string(DEADLINE_PASSED) + std::string(step));
}

// A listener that has not announced itself in time fails in read_session_id as after the
// fixed pause.
bool settle(const RaceTiming& timing, const Waits& waits, const std::filesystem::path& home,
            const std::string& agent_name, const std::function<bool()>& listener_ended) {
  constexpr std::string_view STEP = "the listener's settle";
  if (!timing.settle.until_ready) {
    waits.pause(timing.settle.time, STEP);
    return true;
  }
  for (const Clock::time_point deadline = waits.until(timing.settle.time); Clock::now() < deadline;) {
    if (session_announced(home, agent_name)) return true;
    // Checked after the file: a listener that wrote it and ended is ready all the same.
    if (listener_ended && listener_ended()) return true;
    std::this_thread::sleep_for(timing.ready_poll);
  }
  waits.check(STEP);
  return false;
}

// The reader is left to the collector's release, which detaches it, when it has not ended.
bool end_listener(StreamCollector& collector) noexcept {
  try {
    collector.listener.kill();
  } catch (const std::exception&) {
  }
  try {
    collector.listener.wait();
  } catch (const std::exception&) {
  }
  return collector.wait_reader_end(LISTENER_OUTPUT_END_WAIT);
}

}  // namespace skorrel::detail
