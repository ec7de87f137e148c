#include "tests/skorrel/scenario.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/file_io.h"
#include "runner/panic.h"
#include "runner/text/quoted.h"
#include "runner/text/utf8.h"
#include "tests/skorrel/collector.h"
#include "tests/skorrel/isolated_home.h"
#include "tests/skorrel/launcher.h"
#include "tests/skorrel/unique_name.h"

namespace skorrel {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds LISTENER_SETTLE{500};
constexpr milliseconds HOOK_DELAY{50};
constexpr milliseconds DELIVERY_WAIT{2000};
constexpr milliseconds DELIVERY_POLL{100};
constexpr milliseconds STOP_WAIT{12000};
constexpr milliseconds STOP_POLL{200};

// The session the listener announced in the agent's info.json; read once, no retry.
std::string read_session_id(const std::filesystem::path& home, const std::string& agent_name) {
  const std::filesystem::path path = home / ".kesh" / "morvery" / agent_name / "info.json";
  std::string content;
  try {
    content = platform::read_file(path);
  } catch (const std::exception& error) {
    panic_failed_operation("info.json missing", error.what());
  }
  if (!text::is_valid_utf8(content)) {
    panic_failed_operation("info.json missing", "the file is not valid UTF-8");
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

// Non-overlapping, left to right.
std::uint64_t count_occurrences(std::string_view haystack, std::string_view needle) {
  std::uint64_t count = 0;
  for (std::size_t at = haystack.find(needle); at != std::string_view::npos;
       at = haystack.find(needle, at + needle.size())) {
    ++count;
  }
  return count;
}

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

}  // namespace

void stream_and_hook_check_deliver_exactly_once() {
  // Locals are declared in the order of creation, so that a failure at any step releases
  // them in reverse: the collector (detaching a running reader) before the home.
  const IsolatedHome home = setup_isolated_home();
  const std::string agent_name = unique_name("skorrel");
  StreamCollector collector = StreamCollector::start(home.path(), agent_name);

  std::this_thread::sleep_for(LISTENER_SETTLE);
  const std::string session_id = read_session_id(home.path(), agent_name);
  const std::string token = "RACE_TOKEN_" + unique_name("body");

  const SendResult send = run_send(home.path(), agent_name, token);
  assert_eq(send.code, 0, "send must exit 0; stderr: " + text::decode_utf8_lossy(send.stderr_bytes));

  std::this_thread::sleep_for(HOOK_DELAY);
  const HookCheckResult hook = run_hook_check(home.path(), session_id);
  assert_eq(hook.code, 0, "hook-check must always exit 0");

  // Not seeing the token in time is no failure by itself: the verdict judges the counts.
  for (const Clock::time_point deadline = Clock::now() + DELIVERY_WAIT; Clock::now() < deadline;) {
    if (contains(collector.snapshot(), token) || contains(hook.stdout_text, token)) break;
    std::this_thread::sleep_for(DELIVERY_POLL);
  }

  run_stop(home.path(), agent_name);
  for (const Clock::time_point deadline = Clock::now() + STOP_WAIT; Clock::now() < deadline;) {
    if (collector.listener.try_wait().state != platform::ExitCheck::State::running) break;
    std::this_thread::sleep_for(STOP_POLL);
  }
  // Whatever the listener did, it is gone after this, so the reader reaches the end of its
  // output and the snapshot below is final.
  try {
    collector.listener.kill();
  } catch (const std::exception&) {
  }
  try {
    collector.listener.wait();
  } catch (const std::exception&) {
  }
  collector.join_reader();

  const std::string stream_text = collector.snapshot();
  const std::uint64_t stream_count = count_occurrences(stream_text, token);
  const std::uint64_t hook_count = count_occurrences(hook.stdout_text, token);
  // The message quotes the whole stream text, which may run to hundreds of megabytes: it is
  // made only when it is shown.
  if (stream_count + hook_count != 1) {
    assert_eq(stream_count + hook_count, std::uint64_t{1},
              "exactly-once invariant violated: stream_count=" + std::to_string(stream_count) +
                  " hook_count=" + std::to_string(hook_count) + " (expected total=1)\nstream stdout: " +
                  text::quoted(stream_text) + "\nhook stdout: " + text::quoted(hook.stdout_text));
  }
}

}  // namespace skorrel
