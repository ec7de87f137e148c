#include "race/collector.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "failure/panic.h"
#include "race/launcher.h"
#include "race/line_reader.h"
#include "text/utf8.h"

namespace skorrel {
namespace {

constexpr std::size_t READER_STACK_SIZE = 2 * 1024 * 1024;

// Ends quietly at the end of the stream, a read error or, unless kept, a line that is not
// UTF-8; what came before stays gathered.
void gather_lines(platform::Pipe output, const std::shared_ptr<SharedText>& text,
                  InvalidLines invalid_lines) {
  LineReader reader(std::move(output));
  std::string line;
  try {
    while (reader.next_line(line)) {
      if (text::is_valid_utf8(line)) {
        text->append_line(strip_line_end(line));
      } else if (invalid_lines == InvalidLines::keep_lossy) {
        text->append_line(text::decode_utf8_lossy(strip_line_end(line)));
      } else {
        return;
      }
    }
  } catch (const platform::OsError&) {
  }
}

}  // namespace

// Set by the reader thread as its last act, however its body ends.
struct StreamCollector::ReaderEnd {
  std::mutex mutex;
  std::condition_variable changed;
  bool ended = false;

  void mark() noexcept {
    {
      const std::lock_guard lock(mutex);
      ended = true;
    }
    changed.notify_all();
  }
};

// The end of the listener's standard error, appended to by its drain thread.
struct StreamCollector::ErrorTail {
  std::mutex mutex;
  std::condition_variable changed;
  std::string bytes;
  bool ended = false;

  void add(const char* data, std::size_t size) {
    const std::lock_guard lock(mutex);
    bytes.append(data, size);
    if (bytes.size() > 2 * ERROR_TAIL_BYTES) bytes.erase(0, bytes.size() - ERROR_TAIL_BYTES);
  }

  void end() {
    {
      const std::lock_guard lock(mutex);
      ended = true;
    }
    changed.notify_all();
  }

  std::string last(std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, wait, [this] { return ended; });
    std::string_view tail(bytes);
    if (tail.size() > ERROR_TAIL_BYTES) {
      tail.remove_prefix(tail.size() - ERROR_TAIL_BYTES);
      // From the next line's start, when one begins in the first quarter of what is kept.
      if (const std::size_t line = tail.find('\n'); line < ERROR_TAIL_BYTES / 4) tail.remove_prefix(line + 1);
    }
    return text::decode_utf8_lossy(tail);
  }
};

std::string StreamCollector::error_tail(std::chrono::milliseconds wait_for_end) {
  return error_tail_ ? error_tail_->last(wait_for_end) : std::string();
}

StreamCollector::StreamCollector(platform::Child child, std::shared_ptr<SharedText> text,
                                 std::shared_ptr<ReaderEnd> reader_end, platform::Thread reader)
    : listener(std::move(child)),
      text_(std::move(text)),
      reader_end_(std::move(reader_end)),
      reader_(std::move(reader)) {}

StreamCollector StreamCollector::start(const std::filesystem::path& home, std::string_view agent_name,
                                       const ProductRun& product, unsigned pulse_interval_ms, unsigned number,
                                       const OutputReading& reading) {
  RegisteredChild listener = spawn_registered_product(home, listener_args(agent_name, pulse_interval_ms), {}, product,
                                                      number, reading.keep_error_tail);
  std::optional<platform::Pipe> errors = listener.child.take_stderr();
  StreamCollector collector = start_child(std::move(listener.child), reading);
  collector.listener_registration_ = std::move(listener.registration);
  if (errors) {
    auto tail = std::make_shared<ErrorTail>();
    auto pipe_box = std::make_shared<platform::Pipe>(std::move(*errors));
    try {
      // Drains the pipe until its end or a read error; detached, it holds the tail alive.
      platform::Thread::spawn("stream_errors", READER_STACK_SIZE, [pipe_box, tail]() mutable {
        platform::Pipe pipe = std::move(*pipe_box);
        char buffer[4096];
        try {
          for (std::size_t got; (got = pipe.read(buffer, sizeof buffer)) > 0;) tail->add(buffer, got);
        } catch (const platform::OsError&) {
        }
        tail->end();
      }).detach();
    } catch (const std::exception& error) {
      panic_failed_operation("failed to spawn thread", error.what());
    }
    collector.error_tail_ = std::move(tail);
  }
  return collector;
}

StreamCollector StreamCollector::start_child(platform::Child child, const OutputReading& reading) {
  std::optional<platform::Pipe> output = child.take_stdout();
  if (!output) panic("stream child stdout missing");
  auto text = std::make_shared<SharedText>(reading.keeping, reading.marker);
  const InvalidLines invalid_lines = reading.invalid_lines;
  // std::function wants a copyable body; the pipe travels in a shared box and is moved
  // out at once, so the reader alone owns it from then on.
  auto pipe_box = std::make_shared<platform::Pipe>(std::move(*output));
  auto reader_end = std::make_shared<ReaderEnd>();
  platform::Thread reader;
  try {
    reader = platform::Thread::spawn(
        "stream_reader", READER_STACK_SIZE, [pipe_box, reader_text = text, end = reader_end, invalid_lines]() mutable {
          struct MarkEnd {
            ReaderEnd& end;
            ~MarkEnd() { end.mark(); }
          } const mark_end{*end};
          std::shared_ptr<SharedText> own_text = std::move(reader_text);
          gather_lines(std::move(*pipe_box), own_text, invalid_lines);
        });
  } catch (const std::exception& error) {
    panic_failed_operation("failed to spawn thread", error.what());
  }
  return StreamCollector(std::move(child), std::move(text), std::move(reader_end), std::move(reader));
}

bool StreamCollector::wait_reader_end(std::chrono::milliseconds limit) noexcept {
  if (!reader_.joinable()) return true;
  {
    std::unique_lock lock(reader_end_->mutex);
    if (!reader_end_->changed.wait_for(lock, limit, [this] { return reader_end_->ended; })) return false;
  }
  join_reader();
  return true;
}

void StreamCollector::join_reader() noexcept {
  if (!reader_.joinable()) return;
  try {
    reader_.join();
  } catch (const std::exception&) {
  }
}

}  // namespace skorrel
