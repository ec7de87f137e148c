/*
 * Runs threads on pthreads: start_thread passes a ThreadStart as a raw pointer to trampoline,
 * which takes ownership of it and hands it to run_thread. Whether the body threw leaves the thread
 * as its exit pointer, null or 1, and join_thread turns that back into a bool. A handle may be
 * joined or detached once and not used afterwards.
 */
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <type_traits>

#include "platform/detail/native_thread.h"
#include "platform/thread.h"

namespace skorrel::platform {
namespace {

static_assert(std::is_integral_v<pthread_t> && sizeof(pthread_t) <= sizeof(std::uintptr_t),
              "a pthread_t travels as an integer");

// Linux keeps 16 bytes of a thread's name, the terminating NUL included.
constexpr std::size_t SYSTEM_NAME_MAX = 15;

// Cut to the system's limit, backing off so no UTF-8 sequence is split.
std::string system_name(const std::string& name) {
  if (name.size() <= SYSTEM_NAME_MAX) return name;
  // With 14 ASCII bytes and then a two-byte character, name[15] is a continuation byte, so end
  // drops to 14 and the whole character goes.
  std::size_t end = SYSTEM_NAME_MAX;
  while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
  return name.substr(0, end);
}

// Non-null result: the body let an exception escape.
void* trampoline(void* raw) {
  const bool threw = detail::run_thread(std::unique_ptr<detail::ThreadStart>(static_cast<detail::ThreadStart*>(raw)));
  return threw ? reinterpret_cast<void*>(1) : nullptr;
}

std::size_t round_stack_size(std::size_t requested) {
  const long page = ::sysconf(_SC_PAGESIZE);
  const std::size_t page_size = page > 0 ? static_cast<std::size_t>(page) : 4096;
  // PTHREAD_STACK_MIN is a run-time value (sysconf) in newer glibc.
  const std::size_t minimum = static_cast<std::size_t>(PTHREAD_STACK_MIN);
  std::size_t size = requested < minimum ? minimum : requested;
  if (size % page_size != 0) {
    // Rounding up this close to SIZE_MAX would wrap to a tiny size, so it rounds down instead.
    // Otherwise, with 4096-byte pages, 100000 becomes 102400.
    if (size > SIZE_MAX - page_size) return size - size % page_size;
    size += page_size - size % page_size;
  }
  return size;
}

pthread_t pthread_of(const detail::NativeThread& thread) noexcept { return static_cast<pthread_t>(thread.handle); }

}  // namespace

namespace detail {

// When this throws, no thread has taken start, so it still belongs to the caller.
NativeThread start_thread(std::size_t stack_size, ThreadStart* start) {
  pthread_attr_t attr;
  if (const int error = pthread_attr_init(&attr); error != 0) {
    throw ThreadSpawnError(error, error == EAGAIN);
  }
  int error = pthread_attr_setstacksize(&attr, round_stack_size(stack_size));
  pthread_t handle{};
  if (error == 0) error = pthread_create(&handle, &attr, trampoline, start);
  pthread_attr_destroy(&attr);
  // pthread calls return their error instead of setting errno, so the attributes can be destroyed
  // first on both paths.
  if (error != 0) throw ThreadSpawnError(error, error == EAGAIN);
  return NativeThread{static_cast<std::uintptr_t>(handle), 0};
}

void set_system_thread_name(const std::string& name) noexcept {
  pthread_setname_np(pthread_self(), system_name(name).c_str());
}

bool join_thread(const NativeThread& thread) {
  if (pthread_equal(pthread_of(thread), pthread_self())) throw OsError("join thread", EDEADLK);
  void* result = nullptr;
  if (const int error = pthread_join(pthread_of(thread), &result); error != 0) {
    throw OsError("join thread", error);
  }
  return result != nullptr;
}

void detach_thread(const NativeThread& thread) noexcept { pthread_detach(pthread_of(thread)); }

int no_thread_error() noexcept { return EINVAL; }

}  // namespace detail

// On Linux the main thread's id equals the process id.
bool is_main_thread() noexcept { return ::syscall(SYS_gettid) == ::getpid(); }

}  // namespace skorrel::platform
