#pragma once
// Threads with a name and a stack reservation.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/os_error.h"

namespace skorrel::platform {

// Thread creation failed. `would_block()` tells that the system's thread limit was
// reached (EAGAIN, ERROR_NOT_ENOUGH_MEMORY-like), a condition callers may work around.
class ThreadSpawnError : public OsError {
 public:
  ThreadSpawnError(int code, bool would_block) : OsError("create thread", code), would_block_(would_block) {}
  bool would_block() const noexcept { return would_block_; }

 private:
  bool would_block_;
};

// One thread running `body`. The name is kept exactly (see current_thread_name) and also
// given to the system, shortened where the system limits it. Released without join(): the
// thread is detached.
class Thread {
 public:
  // Throws ThreadSpawnError.
  static Thread spawn(std::string name, std::size_t stack_size, std::function<void()> body);

  Thread() noexcept;
  Thread(Thread&&) noexcept;
  Thread& operator=(Thread&&) noexcept;
  ~Thread();

  bool joinable() const noexcept;
  // Waits for the end. Returns true when `body` ended by letting an exception escape.
  bool join();
  void detach() noexcept;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The exact name given to Thread::spawn, or nothing for threads not made by it.
std::optional<std::string_view> current_thread_name() noexcept;

// Whether the caller runs on the process's main thread.
bool is_main_thread() noexcept;

}  // namespace skorrel::platform
