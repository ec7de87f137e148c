#pragma once
// Busy threads that compete with the product for the processors while trials run, so that
// the product's processes are preempted in the middle of what they do, as on a loaded
// machine.

#include <atomic>
#include <memory>
#include <vector>

#include "platform/thread.h"

namespace skorrel::explore {

class CpuHogs {
 public:
  // Starts `count` threads that spin until the hogs are released. A thread that cannot be
  // started is a platform::OsError.
  explicit CpuHogs(unsigned count);
  CpuHogs(const CpuHogs&) = delete;
  CpuHogs& operator=(const CpuHogs&) = delete;
  ~CpuHogs();

  unsigned running() const noexcept { return static_cast<unsigned>(threads_.size()); }

 private:
  void stop() noexcept;

  // Shared with the threads, so that a thread never outlives what it reads.
  std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
  std::vector<platform::Thread> threads_;
};

}  // namespace skorrel::explore
