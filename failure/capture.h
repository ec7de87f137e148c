#pragma once
// The program's own print facility, with per-thread capture: a test thread's prints go into
// its capture buffer when one is installed, else straight to the process's streams.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace skorrel {

// The bytes a test printed, in the order written. Shared with the abort-time flush.
class CaptureBuffer {
 public:
  void append(std::string_view bytes);
  std::string take();
  std::size_t size();

 private:
  std::mutex mutex_;
  std::string bytes_;
};

// Installs `buffer` as the calling thread's capture (nullptr ends capturing).
void set_thread_capture(std::shared_ptr<CaptureBuffer> buffer);
// Removes and returns the calling thread's capture buffer.
std::shared_ptr<CaptureBuffer> take_thread_capture();
bool thread_output_captured();
// How many bytes the calling thread's capture holds; nothing when it has none.
std::optional<std::size_t> thread_capture_size();

// Print to standard output / standard error through the capture. Write errors are ignored:
// a test's own output never fails the run.
void print_out(std::string_view bytes);
void print_err(std::string_view bytes);

// Held while writing to the process's standard output or error, so that the abort-time flush
// and the failure report do not interleave with other writers.
std::recursive_mutex& stdio_lock();

// While alive, a failure that cannot unwind (std::terminate) first writes the current
// thread's captured output, if it has one, to standard output. When the failure is a panic,
// its report (captured with the output, or written to standard error already) is all that
// is said, and the process ends through the fast-fail abort; anything else is handed over to
// the previous handler.
class AbortFlushGuard {
 public:
  AbortFlushGuard();
  ~AbortFlushGuard();
  AbortFlushGuard(const AbortFlushGuard&) = delete;
  AbortFlushGuard& operator=(const AbortFlushGuard&) = delete;

 private:
  void (*previous_)() = nullptr;
};

}  // namespace skorrel
