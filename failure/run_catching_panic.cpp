/*
 * Runs a step under a temporary capture buffer and turns a Panic it throws into a return value.
 */
#include "failure/run_catching_panic.h"

#include <memory>
#include <utility>

#include "failure/capture.h"

namespace skorrel {
namespace {

// Puts the thread's previous capture back however the step ends.
class DiscardedCapture {
 public:
  DiscardedCapture() : previous_(take_thread_capture()) { set_thread_capture(std::make_shared<CaptureBuffer>()); }
  ~DiscardedCapture() { set_thread_capture(std::move(previous_)); }
  DiscardedCapture(const DiscardedCapture&) = delete;
  DiscardedCapture& operator=(const DiscardedCapture&) = delete;

 private:
  std::shared_ptr<CaptureBuffer> previous_;
};

}  // namespace

std::optional<Panic> run_catching_panic(const std::function<void()>& step) {
  const DiscardedCapture discarded;
  try {
    step();
  } catch (const Panic& panic) {
    // The copy's report offset counts within the discarded buffer, so it is no position in the
    // caller's own capture.
    return panic;
  }
  return std::nullopt;
}

}  // namespace skorrel
