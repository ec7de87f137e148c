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
//
// A child started with its own process tree (Command::own_process_tree) is ended with its
// whole tree: `tree` is the child's as platform::detail::ChildAccess gives it (the process
// group id on POSIX, the job object on Windows, of which the handle keeps a duplicate).
class KillHandle {
 public:
  static constexpr std::intptr_t none = -1;

  static KillHandle open(std::uint32_t process_id, std::intptr_t tree = none) noexcept;

  KillHandle(KillHandle&& other) noexcept;
  KillHandle& operator=(KillHandle&& other) noexcept;
  KillHandle(const KillHandle&) = delete;
  KillHandle& operator=(const KillHandle&) = delete;
  ~KillHandle();

  // Forces the end (SIGKILL; TerminateProcess with status 1), of the whole tree when there
  // is one. Reports nothing: a process that has ended already is what was wanted.
  void kill() noexcept;
  // Returns once the process has ended or `deadline` has passed, whichever is first.
  void wait_until(std::chrono::steady_clock::time_point deadline) noexcept;

 private:
  KillHandle(std::intptr_t handle, std::uint32_t process_id, std::intptr_t tree) noexcept
      : handle_(handle), id_(process_id), tree_(tree) {}
  void close() noexcept;

  std::intptr_t handle_ = none;
  std::uint32_t id_ = 0;
  std::intptr_t tree_ = none;
};

}  // namespace skorrel::platform::detail
