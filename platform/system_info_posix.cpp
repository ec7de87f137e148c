/*
 * Asks the kernel about the process, its threads and its processors. Both processor queries read
 * the calling thread's affinity mask, but only the count has a fallback, the number of online
 * processors.
 */
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <optional>

#include "platform/detail/cpu_mask_posix.h"
#include "platform/system_info.h"

namespace skorrel::platform {
namespace {

std::uint64_t fallback_thread_id() {
  static std::atomic<std::uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

// Processors in the calling thread's affinity mask; 0 when the system will not tell.
unsigned affinity_count() {
  const std::optional<detail::CpuMask> mask = detail::CpuMask::of_calling_thread();
  return mask ? mask->count() : 0;
}

}  // namespace

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(::getpid()); }

std::uint64_t current_thread_id() {
  // Kept per thread, so that a thread whose gettid call fails holds on to one fallback number
  // instead of drawing a new one each time.
  thread_local const std::uint64_t id = [] {
    const long tid = ::syscall(SYS_gettid);
    return tid > 0 ? static_cast<std::uint64_t>(tid) : fallback_thread_id();
  }();
  return id;
}

std::optional<unsigned> available_parallelism() {
  if (const unsigned count = affinity_count(); count > 0) return count;
  // Reached when the mask gave no count; this number ignores affinity, so it can exceed what the
  // thread may use.
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  if (online > 0) return static_cast<unsigned>(online);
  return std::nullopt;
}

std::optional<unsigned> lowest_allowed_processor() {
  const std::optional<detail::CpuMask> mask = detail::CpuMask::of_calling_thread();
  return mask ? mask->lowest() : std::nullopt;
}

}  // namespace skorrel::platform
