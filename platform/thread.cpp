#include "platform/thread.h"

#include <utility>
#include <version>  // names the standard library, for the test below
#if defined(__GLIBCXX__)
#include <cxxabi.h>
#define SKORREL_HAS_FORCED_UNWIND 1
#endif

#include "platform/detail/native_thread.h"

namespace skorrel::platform {
namespace {

thread_local std::optional<std::string> current_name;

}  // namespace

namespace detail {

bool run_thread(std::unique_ptr<ThreadStart> start) {
  // The system keeps no more of a name than up to its first NUL.
  set_system_thread_name(start->name.substr(0, start->name.find('\0')));
  current_name = std::move(start->name);
  try {
    start->body();
#ifdef SKORREL_HAS_FORCED_UNWIND
  } catch (abi::__forced_unwind&) {
    // Thread cancellation unwinds with this under libstdc++; swallowing it would abort the
    // process. Other libraries (MSVC's, libc++) have no such exception.
    throw;
#endif
  } catch (...) {
    return true;
  }
  return false;
}

}  // namespace detail

struct Thread::Impl {
  detail::NativeThread native;
};

Thread Thread::spawn(std::string name, std::size_t stack_size, std::function<void()> body) {
  auto start = std::make_unique<detail::ThreadStart>(detail::ThreadStart{std::move(name), std::move(body)});
  const detail::NativeThread native = detail::start_thread(stack_size, start.get());
  start.release();  // now owned by the new thread

  Thread thread;
  thread.impl_ = std::make_unique<Impl>(Impl{native});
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
  if (!impl_) throw OsError("join thread", detail::no_thread_error());
  const bool threw = detail::join_thread(impl_->native);
  impl_.reset();
  return threw;
}

void Thread::detach() noexcept {
  if (!impl_) return;
  detail::detach_thread(impl_->native);
  impl_.reset();
}

std::optional<std::string_view> current_thread_name() noexcept {
  if (!current_name) return std::nullopt;
  return std::string_view(*current_name);
}

}  // namespace skorrel::platform
