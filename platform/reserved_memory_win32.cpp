#include <windows.h>

#include <algorithm>

#include "platform/reserved_memory.h"

namespace skorrel::platform {
namespace {

// Committed in steps that at least double, so that a growing buffer commits O(log n)
// times; 64 KiB is the system's allocation granularity.
constexpr std::size_t FIRST_COMMIT = std::size_t{64} << 10;

std::size_t round_up(std::size_t size, std::size_t step) { return (size + step - 1) / step * step; }

}  // namespace

ReservedMemory::ReservedMemory(std::size_t capacity) noexcept {
  void* reserved = ::VirtualAlloc(nullptr, capacity, MEM_RESERVE, PAGE_READWRITE);
  if (reserved == nullptr) return;
  data_ = static_cast<char*>(reserved);
  capacity_ = capacity;
}

ReservedMemory::~ReservedMemory() {
  if (data_ != nullptr) ::VirtualFree(data_, 0, MEM_RELEASE);
}

bool ReservedMemory::make_usable(std::size_t size) noexcept {
  if (size <= usable_) return true;
  if (size > capacity_) return false;
  const std::size_t wanted = std::min(capacity_, round_up(std::max({size, 2 * usable_, FIRST_COMMIT}), FIRST_COMMIT));
  // Committing pages that are already committed is allowed and changes nothing.
  if (::VirtualAlloc(data_, wanted, MEM_COMMIT, PAGE_READWRITE) == nullptr) {
    if (::VirtualAlloc(data_, size, MEM_COMMIT, PAGE_READWRITE) == nullptr) return false;
    usable_ = size;
    return true;
  }
  usable_ = wanted;
  return true;
}

}  // namespace skorrel::platform
