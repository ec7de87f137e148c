#include <cxxabi.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <utility>

#include "platform/thread.h"

namespace skorrel::platform {
namespace {

// Linux keeps 16 bytes of a thread's name, the terminating NUL included.
constexpr std::size_t SYSTEM_NAME_MAX = 15;

thread_local std::optional<std::string> current_name;

// What a new thread needs; the thread owns it from its first instruction.
struct Start {
  std::string name;
  std::function<void()> body;
};

// Cut to the system's limit, backing off so no UTF-8 sequence is split.
std::string system_name(const std::string& name) {
  std::string cut = name.substr(0, name.find('\0'));
  if (cut.size() <= SYSTEM_NAME_MAX) return cut;
  std::size_t end = SYSTEM_NAME_MAX;
  while (end > 0 && (static_cast<unsigned char>(cut[end]) & 0xC0) == 0x80) --end;
  cut.resize(end);
  return cut;
}

// Non-null result: the body let an exception escape.
void* trampoline(void* raw) {
  std::unique_ptr<Start> start(static_cast<Start*>(raw));
  pthread_setname_np(pthread_self(), system_name(start->name).c_str());
  current_name = std::move(start->name);
  try {
    start->body();
  } catch (abi::__forced_unwind&) {
    // Thread cancellation unwinds with this; swallowing it would abort the process.
    throw;
  } catch (...) {
    return reinterpret_cast<void*>(1);
  }
  return nullptr;
}

std::size_t round_stack_size(std::size_t requested) {
  const long page = ::sysconf(_SC_PAGESIZE);
  const std::size_t page_size = page > 0 ? static_cast<std::size_t>(page) : 4096;
  // PTHREAD_STACK_MIN is a run-time value (sysconf) in newer glibc.
  const std::size_t minimum = static_cast<std::size_t>(PTHREAD_STACK_MIN);
  std::size_t size = requested < minimum ? minimum : requested;
  if (size % page_size != 0) {
    if (size > SIZE_MAX - page_size) return size - size % page_size;
    size += page_size - size % page_size;
  }
  return size;
}

}  // namespace

struct Thread::Impl {
  pthread_t handle;
};

Thread Thread::spawn(std::string name, std::size_t stack_size, std::function<void()> body) {
  auto start = std::make_unique<Start>(Start{std::move(name), std::move(body)});
  pthread_attr_t attr;
  if (const int error = pthread_attr_init(&attr); error != 0) {
    throw ThreadSpawnError(error, error == EAGAIN);
  }
  int error = pthread_attr_setstacksize(&attr, round_stack_size(stack_size));
  pthread_t handle{};
  if (error == 0) error = pthread_create(&handle, &attr, trampoline, start.get());
  pthread_attr_destroy(&attr);
  if (error != 0) throw ThreadSpawnError(error, error == EAGAIN);
  start.release();  // now owned by the new thread

  Thread thread;
  thread.impl_ = std::make_unique<Impl>(Impl{handle});
  return thread;
}

Thread::Thread() noexcept = default;

Thread::Thread(Thread&& other) noexcept = default;

Thread& Thread::operator=(Thread&& other) noexcept {
  if (this != &other) {
    detach();
    impl_ = std::move(other.impl_);
  }
  return *this;
}

Thread::~Thread() { detach(); }

bool Thread::joinable() const noexcept { return impl_ != nullptr; }

bool Thread::join() {
  if (!impl_) throw OsError("join thread", EINVAL);
  if (pthread_equal(impl_->handle, pthread_self())) throw OsError("join thread", EDEADLK);
  void* result = nullptr;
  if (const int error = pthread_join(impl_->handle, &result); error != 0) {
    throw OsError("join thread", error);
  }
  impl_.reset();
  return result != nullptr;
}

void Thread::detach() noexcept {
  if (!impl_) return;
  pthread_detach(impl_->handle);
  impl_.reset();
}

std::optional<std::string_view> current_thread_name() noexcept {
  if (!current_name) return std::nullopt;
  return std::string_view(*current_name);
}

bool is_main_thread() noexcept { return ::syscall(SYS_gettid) == ::getpid(); }

}  // namespace skorrel::platform
