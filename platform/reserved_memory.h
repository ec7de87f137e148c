#pragma once
// Address space reserved up front for a buffer that only grows, so that it can grow in place:
// nothing is copied when it gets larger, and pointers into it stay valid.

#include <cstddef>

namespace skorrel::platform {

class ReservedMemory {
 public:
  // Reserves `capacity` bytes of address space. Memory is only used as the buffer grows
  // into it. When the system refuses (a limit on address space, strict overcommit
  // accounting), the object is empty: data() is null and capacity() is 0.
  explicit ReservedMemory(std::size_t capacity) noexcept;

  ReservedMemory(const ReservedMemory&) = delete;
  ReservedMemory& operator=(const ReservedMemory&) = delete;
  ~ReservedMemory();

  char* data() const noexcept { return data_; }
  std::size_t capacity() const noexcept { return capacity_; }

  // Makes the first `size` bytes readable and writable. False when `size` exceeds the
  // capacity or the system refuses the memory; the bytes made usable before stay so.
  bool make_usable(std::size_t size) noexcept;

 private:
  char* data_ = nullptr;
  std::size_t capacity_ = 0;
  std::size_t usable_ = 0;
};

}  // namespace skorrel::platform
