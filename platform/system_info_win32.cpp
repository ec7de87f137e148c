#include <windows.h>

#include <atomic>
#include <bit>

#include "platform/system_info.h"

namespace skorrel::platform {
namespace {

std::uint64_t fallback_thread_id() {
  static std::atomic<std::uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(::GetCurrentProcessId()); }

std::uint64_t current_thread_id() {
  thread_local const std::uint64_t id = [] {
    const DWORD system_id = ::GetCurrentThreadId();
    return system_id != 0 ? static_cast<std::uint64_t>(system_id) : fallback_thread_id();
  }();
  return id;
}

std::optional<unsigned> available_parallelism() {
  DWORD_PTR process_mask = 0;
  DWORD_PTR system_mask = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process_mask, &system_mask) && process_mask != 0) {
    const auto count = static_cast<unsigned>(std::popcount(static_cast<std::uint64_t>(process_mask)));
    // A mask covers one processor group only. A process that may use every processor of a
    // machine with several groups sees its group's mask; count them all then.
    if (process_mask != system_mask || ::GetActiveProcessorGroupCount() <= 1) return count;
  }
  const DWORD all = ::GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  if (all > 0) return static_cast<unsigned>(all);
  return std::nullopt;
}

std::optional<unsigned> lowest_allowed_processor() {
  DWORD_PTR process_mask = 0;
  DWORD_PTR system_mask = 0;
  // Both masks are 0 when this process has threads in several processor groups.
  if (!::GetProcessAffinityMask(::GetCurrentProcess(), &process_mask, &system_mask) || process_mask == 0) {
    return std::nullopt;
  }
  return static_cast<unsigned>(std::countr_zero(static_cast<std::uint64_t>(process_mask)));
}

}  // namespace skorrel::platform
