#include <windows.h>

#include "platform/detail/native_thread.h"
#include "platform/detail/wide_win32.h"
#include "platform/thread.h"

namespace skorrel::platform {
namespace {

// Exit code of a thread whose body let an exception escape.
constexpr DWORD BODY_THREW = 1;

// Static initialisation runs on the main thread, before any thread of ours exists.
const DWORD main_thread_id = ::GetCurrentThreadId();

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
  const bool threw = detail::run_thread(std::unique_ptr<detail::ThreadStart>(static_cast<detail::ThreadStart*>(raw)));
  return threw ? BODY_THREW : 0;
}

// Failures that mean "no room for another thread now", which the caller may work around.
bool is_would_block(DWORD error) {
  return error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_OUTOFMEMORY || error == ERROR_COMMITMENT_LIMIT ||
         error == ERROR_MAX_THRDS_REACHED || error == ERROR_NO_SYSTEM_RESOURCES;
}

HANDLE handle_of(const detail::NativeThread& thread) noexcept { return reinterpret_cast<HANDLE>(thread.handle); }

}  // namespace

namespace detail {

NativeThread start_thread(std::size_t stack_size, ThreadStart* start) {
  // The size reserves address space only; pages are committed as the stack grows.
  DWORD id = 0;
  const HANDLE handle =
      ::CreateThread(nullptr, stack_size, trampoline, start, STACK_SIZE_PARAM_IS_A_RESERVATION, &id);
  if (handle == nullptr) {
    const DWORD error = ::GetLastError();
    throw ThreadSpawnError(static_cast<int>(error), is_would_block(error));
  }
  return NativeThread{reinterpret_cast<std::uintptr_t>(handle), id};
}

// Windows keeps the whole name.
void set_system_thread_name(const std::string& name) noexcept {
  if (const SetThreadDescriptionFn describe = set_thread_description()) {
    describe(::GetCurrentThread(), to_wide(name).c_str());
  }
}

bool join_thread(const NativeThread& thread) {
  if (thread.id == ::GetCurrentThreadId()) throw OsError("join thread", ERROR_POSSIBLE_DEADLOCK);
  if (::WaitForSingleObject(handle_of(thread), INFINITE) == WAIT_FAILED) {
    throw OsError("join thread", static_cast<int>(::GetLastError()));
  }
  DWORD code = 0;
  if (!::GetExitCodeThread(handle_of(thread), &code)) throw OsError("join thread", static_cast<int>(::GetLastError()));
  ::CloseHandle(handle_of(thread));
  return code == BODY_THREW;
}

void detach_thread(const NativeThread& thread) noexcept { ::CloseHandle(handle_of(thread)); }

int no_thread_error() noexcept { return ERROR_INVALID_HANDLE; }

}  // namespace detail

bool is_main_thread() noexcept { return ::GetCurrentThreadId() == main_thread_id; }

}  // namespace skorrel::platform
