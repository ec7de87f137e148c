#pragma once
// A reference to a child by which an interrupted run's clean-up ends it, for the clean-up
// registry.

#include <chrono>
#include <cstdint>

namespace skorrel::platform::detail {

// Opened while the child's owner still holds it un-waited, so that the reference names that
// very process; from then on it keeps naming it even after the owner has reaped it (a pidfd
// on Linux, a process handle on Windows), and a reaped id that the system hands to another
// process is never signalled. Where no such reference can be had it falls back to the id.
class KillHandle {
 public:
  static KillHandle open(std::uint32_t process_id) noexcept;

  KillHandle(KillHandle&& other) noexcept;
  KillHandle& operator=(KillHandle&& other) noexcept;
  KillHandle(const KillHandle&) = delete;
  KillHandle& operator=(const KillHandle&) = delete;
  ~KillHandle();

  // Forces the end (SIGKILL; TerminateProcess with status 1). Reports nothing: a process
  // that has ended already is what was wanted.
  void kill() noexcept;
  // Returns once the process has ended or `deadline` has passed, whichever is first.
  void wait_until(std::chrono::steady_clock::time_point deadline) noexcept;

 private:
  KillHandle(std::intptr_t handle, std::uint32_t process_id) noexcept : handle_(handle), id_(process_id) {}
  void close() noexcept;

  static constexpr std::intptr_t none = -1;
  std::intptr_t handle_ = none;
  std::uint32_t id_ = 0;
};

}  // namespace skorrel::platform::detail
