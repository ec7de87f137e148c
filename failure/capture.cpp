#include "failure/capture.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "failure/panic.h"
#include "platform/console.h"

namespace skorrel {
namespace {

thread_local std::shared_ptr<CaptureBuffer> t_capture;

// The terminate handler that was in place when the flush was installed. Only the runner's
// main thread installs and removes the flush, while no test thread runs.
void (*g_previous_terminate)() = nullptr;

void flush_capture_then_terminate() {
  const std::optional<std::size_t> report_offset = report_offset_of_panic_in_flight();
  {
    std::lock_guard lock(stdio_lock());
    if (auto buffer = take_thread_capture()) {
      const std::string bytes = buffer->take();
      const std::size_t output_end = report_offset ? std::min(*report_offset, bytes.size()) : bytes.size();
      try {
        platform::write_stdout(std::string_view(bytes).substr(0, output_end));
        // The panic's report is the whole account of the failure: nothing of the previous
        // handler's own text follows it.
        if (report_offset) {
          platform::write_stderr(std::string_view(bytes).substr(output_end));
          platform::abort_fast();
        }
      } catch (...) {
        // Nothing can be reported any more; the abort follows regardless.
      }
    }
  }
  // Uncaptured, a panic's report went to standard error when it was raised: it is the whole
  // account here too.
  if (panic_in_flight()) platform::abort_fast();
  if (g_previous_terminate != nullptr) g_previous_terminate();
  platform::abort_fast();
}

}  // namespace

void CaptureBuffer::append(std::string_view bytes) {
  std::lock_guard lock(mutex_);
  bytes_.append(bytes);
}

std::string CaptureBuffer::take() {
  std::lock_guard lock(mutex_);
  return std::exchange(bytes_, {});
}

std::size_t CaptureBuffer::size() {
  std::lock_guard lock(mutex_);
  return bytes_.size();
}

void set_thread_capture(std::shared_ptr<CaptureBuffer> buffer) { t_capture = std::move(buffer); }

std::shared_ptr<CaptureBuffer> take_thread_capture() { return std::exchange(t_capture, nullptr); }

bool thread_output_captured() { return t_capture != nullptr; }

std::optional<std::size_t> thread_capture_size() {
  return t_capture ? std::optional(t_capture->size()) : std::nullopt;
}

void print_out(std::string_view bytes) {
  if (t_capture) {
    t_capture->append(bytes);
    return;
  }
  std::lock_guard lock(stdio_lock());
  try {
    platform::write_stdout(bytes);
  } catch (const std::exception&) {
  }
}

void print_err(std::string_view bytes) {
  if (t_capture) {
    t_capture->append(bytes);
    return;
  }
  std::lock_guard lock(stdio_lock());
  try {
    platform::write_stderr(bytes);
  } catch (const std::exception&) {
  }
}

std::recursive_mutex& stdio_lock() {
  static std::recursive_mutex lock;
  return lock;
}

AbortFlushGuard::AbortFlushGuard() {
  previous_ = std::set_terminate(flush_capture_then_terminate);
  g_previous_terminate = previous_;
}

AbortFlushGuard::~AbortFlushGuard() {
  std::set_terminate(previous_);
  g_previous_terminate = nullptr;
}

}  // namespace skorrel
