#pragma once
// A thread's processor affinity mask, sized to the kernel's, for system_info_posix.cpp and
// process_posix.cpp (the Linux affinity calls).

#include <sched.h>

#include <cerrno>
#include <cstddef>
#include <memory>
#include <new>
#include <optional>

namespace skorrel::platform::detail {

// A set of processors as sched_getaffinity and sched_setaffinity take it. With pid 0 both
// calls concern the calling thread alone, not the whole process.
class CpuMask {
 public:
  // The calling thread's mask; nothing, with errno set, when the system will not tell.
  static std::optional<CpuMask> of_calling_thread() {
    // The kernel refuses (EINVAL) a buffer narrower than its own mask: grow until it fits.
    for (int cpus = CPU_SETSIZE; cpus <= (1 << 20); cpus *= 2) {
      CpuMask mask(cpus);
      if (::sched_getaffinity(0, mask.size_, mask.set_.get()) == 0) return mask;
      if (errno != EINVAL) return std::nullopt;
    }
    errno = EINVAL;
    return std::nullopt;
  }

  // The mask of `cpu` alone.
  static CpuMask only(unsigned cpu) {
    CpuMask mask(static_cast<int>(cpu) + 1);
    CPU_SET_S(cpu, mask.size_, mask.set_.get());
    return mask;
  }

  unsigned count() const noexcept { return static_cast<unsigned>(CPU_COUNT_S(size_, set_.get())); }

  std::optional<unsigned> lowest() const noexcept {
    for (std::size_t cpu = 0; cpu < size_ * 8; ++cpu) {
      if (CPU_ISSET_S(cpu, size_, set_.get())) return static_cast<unsigned>(cpu);
    }
    return std::nullopt;
  }

  // Makes this the calling thread's mask; false, with errno set, when the system refuses.
  bool apply_to_calling_thread() const noexcept { return ::sched_setaffinity(0, size_, set_.get()) == 0; }

 private:
  struct Free {
    void operator()(cpu_set_t* set) const noexcept {
      // errno stays what the failed call before it made it.
      const int error = errno;
      CPU_FREE(set);
      errno = error;
    }
  };

  explicit CpuMask(int cpus) : set_(CPU_ALLOC(cpus)), size_(CPU_ALLOC_SIZE(cpus)) {
    if (!set_) throw std::bad_alloc();
    CPU_ZERO_S(size_, set_.get());
  }

  std::unique_ptr<cpu_set_t, Free> set_;
  std::size_t size_;
};

}  // namespace skorrel::platform::detail
