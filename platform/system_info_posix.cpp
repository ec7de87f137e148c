#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/system_info.h"

namespace skorrel::platform {
namespace {

std::uint64_t fallback_thread_id() {
  static std::atomic<std::uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

// Processors in the affinity mask; 0 when the system will not tell.
unsigned affinity_count() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(CPU_COUNT(&set));
  if (errno != EINVAL) return 0;
  // EINVAL: the kernel's mask is wider than cpu_set_t; grow until it fits.
  for (int cpus = 2 * CPU_SETSIZE; cpus <= (1 << 20); cpus *= 2) {
    cpu_set_t* wide = CPU_ALLOC(cpus);
    if (wide == nullptr) return 0;
    const std::size_t size = CPU_ALLOC_SIZE(cpus);
    CPU_ZERO_S(size, wide);
    unsigned count = 0;
    const bool fits = sched_getaffinity(0, size, wide) == 0;
    const int error = errno;
    if (fits) count = static_cast<unsigned>(CPU_COUNT_S(size, wide));
    CPU_FREE(wide);
    if (fits) return count;
    if (error != EINVAL) return 0;
  }
  return 0;
}

}  // namespace

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(::getpid()); }

std::uint64_t current_thread_id() {
  thread_local const std::uint64_t id = [] {
    const long tid = ::syscall(SYS_gettid);
    return tid > 0 ? static_cast<std::uint64_t>(tid) : fallback_thread_id();
  }();
  return id;
}

std::optional<unsigned> available_parallelism() {
  if (const unsigned count = affinity_count(); count > 0) return count;
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  if (online > 0) return static_cast<unsigned>(online);
  return std::nullopt;
}

}  // namespace skorrel::platform
