#pragma once
// The agent's streaming listener and a background reader that gathers its output lines.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/cleanup_registry.h"
#include "platform/process.h"
#include "platform/thread.h"
#include "race/launcher.h"
#include "race/shared_text.h"

namespace skorrel {

// What the reader does with a line that is not UTF-8: ends its reading there (the race
// test's reader), or keeps it with every invalid sequence replaced by U+FFFD and reads on,
// so that no later line is lost.
enum class InvalidLines { end_reading, keep_lossy };

// How the reader reads and keeps an output.
struct OutputReading {
  InvalidLines invalid_lines = InvalidLines::end_reading;
  TextKeeping keeping = TextKeeping::whole;
  std::string marker;  // begins every token; see TokenTally
  // The listener's standard error is drained (it never blocks the listener) and its last
  // ERROR_TAIL_BYTES kept, to say why a listener ended; else it goes to the null device.
  bool keep_error_tail = false;
};

inline constexpr std::size_t ERROR_TAIL_BYTES = 2048;

// Released without join_reader(): the reader thread is detached and keeps the text alive
// until the listener's output ends; the listener itself is never terminated here. A
// listener started by start() is registered for an interrupt's clean-up until then.
class StreamCollector {
 public:
  // Starts the listener for `agent_name` (listener `number` of its run) and its reader
  // thread, or fails the test.
  static StreamCollector start(const std::filesystem::path& home, std::string_view agent_name,
                               const ProductRun& product = {},
                               unsigned pulse_interval_ms = DEFAULT_PULSE_INTERVAL_MS, unsigned number = 1,
                               const OutputReading& reading = {});
  // Gathers the standard output of any started child in the same way (for tests).
  static StreamCollector start_child(platform::Child child, const OutputReading& reading = {});

  StreamCollector(StreamCollector&&) noexcept = default;
  StreamCollector& operator=(StreamCollector&&) noexcept = default;

  // A copy of the lines gathered so far, each followed by "\n" (none when only an excerpt is
  // kept).
  TextSnapshot snapshot() { return text_->snapshot(); }
  // The whole text or its excerpt.
  std::string kept_text() { return text_->kept_text(); }
  // The reader counts the copies of `tokens` from now on; safe to call while it runs.
  void watch_for(std::vector<std::string> tokens) { text_->watch_for(std::move(tokens)); }
  // The counts so far, per token, with when each was first gathered.
  std::vector<TokenTally::Copies> copies() { return text_->copies(); }
  std::pair<std::vector<std::string>, std::uint64_t> unexpected_lines() { return text_->unexpected_lines(); }
  // The last bytes the listener wrote to its standard error, as UTF-8 (lossy), from the start
  // of a line where that is near; empty unless kept. Waits at most `wait_for_end` for the end
  // of that output (a listener that has ended has written all it will).
  std::string error_tail(std::chrono::milliseconds wait_for_end = std::chrono::milliseconds(0));
  // Waits for the reader to end; how it ended is of no interest. Unbounded: for a child
  // known to end with its output (see wait_reader_end).
  void join_reader() noexcept;
  // Waits at most `limit` for the reader to end (at the end of the listener's output, at a
  // read error or a bad line), and joins it when it has; true then. False when it has not:
  // something still holds the output open (a process the listener started, which lives
  // on); the reader runs on, and is detached when the collector is released.
  bool wait_reader_end(std::chrono::milliseconds limit) noexcept;

  // The listener, without its standard output, which the reader owns.
  platform::Child listener;

 private:
  struct ReaderEnd;
  struct ErrorTail;

  StreamCollector(platform::Child child, std::shared_ptr<SharedText> text, std::shared_ptr<ReaderEnd> reader_end,
                  platform::Thread reader);

  std::shared_ptr<SharedText> text_;
  std::shared_ptr<ReaderEnd> reader_end_;  // shared with the reader thread
  std::shared_ptr<ErrorTail> error_tail_;  // shared with its drain, when kept
  platform::Thread reader_;
  platform::CleanupToken listener_registration_;
};

}  // namespace skorrel
