#include <windows.h>

#include <utility>

#include "platform/detail/wide_win32.h"
#include "platform/thread.h"

namespace skorrel::platform {
namespace {

// Exit code of a thread whose body let an exception escape.
constexpr DWORD BODY_THREW = 1;

thread_local std::optional<std::string> current_name;

// Static initialisation runs on the main thread, before any thread of ours exists.
const DWORD main_thread_id = ::GetCurrentThreadId();

// What a new thread needs; the thread owns it from its first instruction.
struct Start {
  std::string name;
  std::function<void()> body;
};

using SetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PCWSTR);

// SetThreadDescription exists from Windows 10 1607 on; looked up at run time so that the
// program still starts on older systems.
SetThreadDescriptionFn set_thread_description() {
  static const SetThreadDescriptionFn function = [] {
    const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    if (kernel == nullptr) return SetThreadDescriptionFn(nullptr);
    return reinterpret_cast<SetThreadDescriptionFn>(
        reinterpret_cast<void*>(::GetProcAddress(kernel, "SetThreadDescription")));
  }();
  return function;
}

DWORD WINAPI trampoline(void* raw) {
  std::unique_ptr<Start> start(static_cast<Start*>(raw));
  if (const SetThreadDescriptionFn describe = set_thread_description()) {
    // Windows keeps the whole name; only a NUL in it ends it early.
    const std::string shown = start->name.substr(0, start->name.find('\0'));
    describe(::GetCurrentThread(), detail::to_wide(shown).c_str());
  }
  current_name = std::move(start->name);
  try {
    start->body();
  } catch (...) {
    return BODY_THREW;
  }
  return 0;
}

// Failures that mean "no room for another thread now", which the caller may work around.
bool is_would_block(DWORD error) {
  return error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_OUTOFMEMORY || error == ERROR_COMMITMENT_LIMIT ||
         error == ERROR_MAX_THRDS_REACHED || error == ERROR_NO_SYSTEM_RESOURCES;
}

}  // namespace

struct Thread::Impl {
  HANDLE handle = nullptr;
  DWORD id = 0;
};

Thread Thread::spawn(std::string name, std::size_t stack_size, std::function<void()> body) {
  auto start = std::make_unique<Start>(Start{std::move(name), std::move(body)});
  // The size reserves address space only; pages are committed as the stack grows.
  DWORD id = 0;
  const HANDLE handle =
      ::CreateThread(nullptr, stack_size, trampoline, start.get(), STACK_SIZE_PARAM_IS_A_RESERVATION, &id);
  if (handle == nullptr) {
    const DWORD error = ::GetLastError();
    throw ThreadSpawnError(static_cast<int>(error), is_would_block(error));
  }
  start.release();  // now owned by the new thread

  Thread thread;
  thread.impl_ = std::make_unique<Impl>(Impl{handle, id});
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
  if (!impl_) throw OsError("join thread", ERROR_INVALID_HANDLE);
  if (impl_->id == ::GetCurrentThreadId()) throw OsError("join thread", ERROR_POSSIBLE_DEADLOCK);
  if (::WaitForSingleObject(impl_->handle, INFINITE) == WAIT_FAILED) {
    throw OsError("join thread", static_cast<int>(::GetLastError()));
  }
  DWORD code = 0;
  const bool have_code = ::GetExitCodeThread(impl_->handle, &code) != 0;
  const DWORD error = ::GetLastError();
  ::CloseHandle(impl_->handle);
  impl_.reset();
  if (!have_code) throw OsError("join thread", static_cast<int>(error));
  return code == BODY_THREW;
}

void Thread::detach() noexcept {
  if (!impl_) return;
  ::CloseHandle(impl_->handle);
  impl_.reset();
}

std::optional<std::string_view> current_thread_name() noexcept {
  if (!current_name) return std::nullopt;
  return std::string_view(*current_name);
}

bool is_main_thread() noexcept { return ::GetCurrentThreadId() == main_thread_id; }

}  // namespace skorrel::platform
