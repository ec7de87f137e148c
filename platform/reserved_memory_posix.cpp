#include <sys/mman.h>

#include <cstdint>

#include "platform/reserved_memory.h"

namespace skorrel::platform {
namespace {

// Transparent huge pages: one page fault per 2 MiB instead of per 4 KiB, which is most of
// the cost of filling fresh memory on a virtual machine. Asked for only beyond the first
// 2 MiB, so that a small buffer does not hold a whole huge page.
constexpr std::uintptr_t HUGE_PAGE = std::uintptr_t{2} << 20;

}  // namespace

ReservedMemory::ReservedMemory(std::size_t capacity) noexcept {
  // MAP_NORESERVE: pages are only taken when first written, and under the kernel's
  // default overcommit policy the reservation is not charged against memory up front.
  void* mapped = ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                        -1, 0);
  if (mapped == MAP_FAILED) return;
  data_ = static_cast<char*>(mapped);
  capacity_ = capacity;
  usable_ = capacity;
#ifdef MADV_HUGEPAGE
  const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(data_);
  const std::uintptr_t end = start + capacity_;
  const std::uintptr_t huge_start = (start + 2 * HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
  if (huge_start < end) {
    // Only advice: where the kernel has no huge pages the buffer works the same.
    ::madvise(reinterpret_cast<void*>(huge_start), end - huge_start, MADV_HUGEPAGE);
  }
#endif
}

ReservedMemory::~ReservedMemory() {
  if (data_ != nullptr) ::munmap(data_, capacity_);
}

bool ReservedMemory::make_usable(std::size_t size) noexcept { return size <= usable_; }

}  // namespace skorrel::platform
