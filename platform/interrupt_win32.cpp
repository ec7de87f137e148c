#include <windows.h>

#include <atomic>
#include <mutex>

#include "platform/interrupt.h"
#include "platform/os_error.h"

namespace skorrel::platform {
namespace {

// Set once, before the handler is installed, and never changed after.
InterruptCleanUp clean_up_on_interrupt;
std::atomic<bool> interrupted{false};

// The system calls this on a thread of its own for each event, an ordinary thread on which
// the clean-up may run. Returning would let the next handler, the default one, end the
// process at once; it never returns for the events it takes.
BOOL WINAPI on_console_event(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
      break;
    default:
      return FALSE;
  }
  // A second event, while the first one's clean-up runs, ends the process at once.
  if (!interrupted.exchange(true) && clean_up_on_interrupt) {
    try {
      clean_up_on_interrupt();
    } catch (...) {
      // The event ends the process whatever the clean-up managed.
    }
  }
  ::ExitProcess(STATUS_CONTROL_C_EXIT);
}

}  // namespace

void end_process_on_interrupt(InterruptCleanUp clean_up) {
  static std::mutex install_mutex;
  static bool installed = false;
  const std::lock_guard lock(install_mutex);
  if (installed) return;
  clean_up_on_interrupt = std::move(clean_up);
  if (!::SetConsoleCtrlHandler(on_console_event, TRUE)) {
    const int error = static_cast<int>(::GetLastError());
    clean_up_on_interrupt = nullptr;
    throw OsError("install console control handler", error);
  }
  installed = true;
}

}  // namespace skorrel::platform
