#include <windows.h>

#include <algorithm>

#include "platform/detail/kill_handle.h"

namespace skorrel::platform::detail {
namespace {

HANDLE as_handle(std::intptr_t value) noexcept { return reinterpret_cast<HANDLE>(value); }

}  // namespace

KillHandle KillHandle::open(std::uint32_t process_id, std::intptr_t tree) noexcept {
  // The owner's own handle keeps the id from being reused until now; this one keeps the
  // process object from then on.
  const HANDLE process = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, process_id);
  // The job likewise, through a handle of our own.
  HANDLE job = nullptr;
  if (tree != none && !::DuplicateHandle(::GetCurrentProcess(), as_handle(tree), ::GetCurrentProcess(), &job, 0,
                                         FALSE, DUPLICATE_SAME_ACCESS)) {
    job = nullptr;
  }
  return KillHandle(process == nullptr ? none : reinterpret_cast<std::intptr_t>(process), process_id,
                    job == nullptr ? none : reinterpret_cast<std::intptr_t>(job));
}

void KillHandle::close() noexcept {
  if (handle_ != none) ::CloseHandle(as_handle(handle_));
  handle_ = none;
  if (tree_ != none) ::CloseHandle(as_handle(tree_));
  tree_ = none;
}

void KillHandle::kill() noexcept {
  if (tree_ != none) ::TerminateJobObject(as_handle(tree_), 1);
  // Without a handle of its own there is nothing safe to end: an id alone may name another
  // process by now.
  if (handle_ != none) ::TerminateProcess(as_handle(handle_), 1);
}

void KillHandle::wait_until(std::chrono::steady_clock::time_point deadline) noexcept {
  if (handle_ == none) return;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return;
  ::WaitForSingleObject(as_handle(handle_), static_cast<DWORD>(std::min<long long>(left.count(), 60'000)));
}

}  // namespace skorrel::platform::detail
