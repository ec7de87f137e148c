#pragma once
// The failure of a Windows call, as an OsError with the system's description of the calling
// thread's last error. Windows-only; included by *_win32.cpp files.

#include <windows.h>

#include <string>

#include "platform/os_error.h"

namespace skorrel::platform::detail {

[[noreturn]] inline void fail(const std::string& operation) {
  throw OsError(operation, static_cast<int>(::GetLastError()));
}

}  // namespace skorrel::platform::detail
