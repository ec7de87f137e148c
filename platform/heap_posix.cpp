#include "platform/heap.h"

#if defined(__GLIBC__)
#include <malloc.h>

#include <climits>
#endif

namespace skorrel::platform {

void give_back_large_blocks(std::size_t threshold) noexcept {
#if defined(__GLIBC__)
  // A threshold set by hand stays where it is put: glibc's own adjustment ends with it. One
  // it refuses (above its maximum, 32 MiB on 64-bit systems) changes nothing, which is all
  // there is to do about it.
  mallopt(M_MMAP_THRESHOLD, threshold > INT_MAX ? INT_MAX : static_cast<int>(threshold));
#else
  (void)threshold;
#endif
}

}  // namespace skorrel::platform
