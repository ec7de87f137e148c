#pragma once
// How this process's heap deals with the large blocks it frees.

#include <cstddef>

namespace skorrel::platform {

// Makes every block of `threshold` bytes or more a mapping of its own, given back to the
// system as soon as it is freed. By default glibc raises that threshold past each large
// block freed and from then on keeps freed large blocks in the arena of the thread that made
// them, for reuse: a long-running program whose short-lived threads take turns holding large
// buffers then holds one such buffer per arena it has ever used, and its memory grows with
// its running time. Call it before the threads start. No effect where the allocator gives
// large blocks back by itself (Windows) or cannot be told to.
void give_back_large_blocks(std::size_t threshold) noexcept;

}  // namespace skorrel::platform
