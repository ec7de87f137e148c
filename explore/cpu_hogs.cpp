#include "explore/cpu_hogs.h"

#include <cstdint>
#include <string>

namespace skorrel::explore {
namespace {

// Room for the sanitizers' run-times; the body itself needs almost none.
constexpr std::size_t HOG_STACK_SIZE = 1024 * 1024;

}  // namespace

CpuHogs::CpuHogs(unsigned count) {
  try {
    for (unsigned i = 0; i < count; ++i) {
      threads_.push_back(platform::Thread::spawn("hog_" + std::to_string(i + 1), HOG_STACK_SIZE, [stop = stop_] {
        // Arithmetic the compiler cannot drop, checking the flag between short rounds.
        volatile std::uint64_t spun = 0;
        while (!stop->load(std::memory_order_relaxed)) {
          for (int round = 0; round < 4096; ++round) spun = spun + 1;
        }
      }));
    }
  } catch (...) {
    stop();
    throw;
  }
}

CpuHogs::~CpuHogs() { stop(); }

void CpuHogs::stop() noexcept {
  stop_->store(true);
  for (platform::Thread& thread : threads_) {
    try {
      thread.join();
    } catch (...) {
    }
  }
  threads_.clear();
}

}  // namespace skorrel::explore
