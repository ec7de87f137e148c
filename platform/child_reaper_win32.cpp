#include "platform/child_reaper.h"

// Nothing to do on Windows. A process whose parent ends is handed to nobody, and a child
// started with Command::own_process_tree runs in a job object of its own, which everything it
// starts is born into (process_win32.cpp): Child::kill terminates the job, and with it every
// descendant. Nothing can leave the job, either: a job lets a process start a child outside it
// (CREATE_BREAKAWAY_FROM_JOB) only when it carries JOB_OBJECT_LIMIT_BREAKAWAY_OK (or
// JOB_OBJECT_LIMIT_SILENT_BREAKAWAY_OK, which does it for every child), and ours are made
// without any limit, so such a CreateProcess fails with ERROR_ACCESS_DENIED. What a product has
// another process start for it (a service, the task scheduler, WMI) is out of our reach here
// as it is on Linux, where a service manager's processes are not our descendants either.

namespace skorrel::platform {

void become_child_reaper() {}

void end_unowned_children_naming(const std::filesystem::path&) noexcept {}

void end_unowned_children() noexcept {}

}  // namespace skorrel::platform
