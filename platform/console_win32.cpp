#include <windows.h>
#if defined(_MSC_VER)
#include <intrin.h>
#endif

#include <csignal>
#include <cstdlib>
#include <string>

#include "platform/console.h"
#include "platform/detail/wide_win32.h"
#include "platform/os_error.h"

namespace skorrel::platform {
namespace {

bool is_console(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode) != 0;
}

// A console shows UTF-16; bytes written to it would be read in the console's code page and
// turn every non-ASCII character of our UTF-8 into something else.
void write_console(HANDLE handle, std::string_view bytes, const char* operation) {
  const std::wstring wide = detail::to_wide(bytes);
  std::wstring_view rest(wide);
  while (!rest.empty()) {
    const DWORD chunk = rest.size() > 16384 ? 16384 : static_cast<DWORD>(rest.size());
    DWORD put = 0;
    if (!::WriteConsoleW(handle, rest.data(), chunk, &put, nullptr)) {
      throw OsError(operation, static_cast<int>(::GetLastError()));
    }
    if (put == 0) throw OsError(operation, "the console took no characters");
    rest.remove_prefix(put);
  }
}

void write_all_to(DWORD which, std::string_view bytes, const char* operation) {
  const HANDLE handle = ::GetStdHandle(which);
  if (handle == INVALID_HANDLE_VALUE) throw OsError(operation, static_cast<int>(::GetLastError()));
  if (handle == nullptr) throw OsError(operation, ERROR_INVALID_HANDLE);
  if (is_console(handle)) {
    write_console(handle, bytes, operation);
    return;
  }
  while (!bytes.empty()) {
    const DWORD chunk = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
    DWORD put = 0;
    if (!::WriteFile(handle, bytes.data(), chunk, &put, nullptr)) {
      throw OsError(operation, static_cast<int>(::GetLastError()));
    }
    if (put == 0) throw OsError(operation, "the device took no bytes");
    bytes.remove_prefix(put);
  }
}

// abort() of the C runtime that mingw links (msvcrt) ends with status 3; the newer runtime
// ends an abort with a fast fail. Every abort here, std::terminate's included, takes the
// fast-fail way, so that a failure that cannot unwind always ends the same way.
[[noreturn]] void abort_as_fast_fail(int) { abort_fast(); }

[[maybe_unused]] const bool abort_handler_installed = [] {
  std::signal(SIGABRT, abort_as_fast_fail);
  return true;
}();

}  // namespace

void write_stdout(std::string_view bytes) {
  write_all_to(STD_OUTPUT_HANDLE, bytes, "write to standard output");
}

void write_stderr(std::string_view bytes) {
  write_all_to(STD_ERROR_HANDLE, bytes, "write to standard error");
}

// A pipe's reader that has gone shows only when a write fails.
std::optional<OsError> stdout_reader_gone() { return std::nullopt; }

bool stdout_is_terminal() { return is_console(::GetStdHandle(STD_OUTPUT_HANDLE)); }

bool stderr_is_terminal() { return is_console(::GetStdHandle(STD_ERROR_HANDLE)); }

void exit_now(int status) { std::_Exit(status); }

void abort_fast() {
  // __fastfail: the process ends at once with STATUS_STACK_BUFFER_OVERRUN, past every
  // exception handler and without a debugger prompt. mingw's headers lack the intrinsic;
  // it is this interrupt with the reason in ecx.
#if defined(_MSC_VER) && !defined(__clang__)
  __fastfail(FAST_FAIL_FATAL_APP_EXIT);
#else
  __asm__ __volatile__("int $0x29" : : "c"(FAST_FAIL_FATAL_APP_EXIT) : "memory");
  __builtin_unreachable();
#endif
}

}  // namespace skorrel::platform
