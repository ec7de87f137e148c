#include "platform/heap.h"

namespace skorrel::platform {

// The Windows heap hands blocks above about half a megabyte to VirtualAlloc and frees them
// with VirtualFree: they go back to the system already.
void give_back_large_blocks(std::size_t) noexcept {}

}  // namespace skorrel::platform
