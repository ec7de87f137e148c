#pragma once
// The system calls behind platform/process.h: process.cpp holds what every system does the
// same way (checking the command, remembering the exit status, feeding and draining the
// pipes) and calls these, which process_posix.cpp and process_win32.cpp implement.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/process.h"

namespace skorrel::platform::detail {

// How the system knows a started child: the handle it is waited on and killed through (the
// process id itself on POSIX) and, for a child started with Command::own_process_tree, its
// tree (the process group id on POSIX, the job object's handle on Windows; else `none`).
struct ProcessRef {
  static constexpr std::intptr_t none = -1;
  std::intptr_t handle = none;
  std::intptr_t tree = none;
};

// A started child: how the system knows it, its id and our ends of its pipes (stdin,
// stdout, stderr).
struct StartedProcess {
  ProcessRef process;
  std::uint32_t id = 0;
  std::array<std::optional<Pipe>, 3> pipes;
};

// Starts `command`, whose program, arguments and environment have been checked for NUL
// bytes and bad names already. Throws OsError named `operation`.
StartedProcess start_process(const Command& command, const std::string& operation);

// Gives the handles back to the system; the process and its tree run on. `end_seen`: a
// wait_process has reported the end.
void release_process(const ProcessRef& process, bool end_seen) noexcept;

// How a process ended: its exit code as a signed 32-bit number, or -1 and the signal that
// ended it (POSIX only).
struct ProcessEnd {
  std::int32_t code = -1;
  std::optional<int> signal;
};

// How the process ended, once it has. Nothing while it runs and `block` is false. Throws
// OsError named `operation`. Reported once per process: the caller remembers it.
std::optional<ProcessEnd> wait_process(const ProcessRef& process, bool block, const std::string& operation);

// Forces the end of the process (when its end has not been seen yet) and of its whole tree,
// when it has one (also once its end has been seen). A process that has ended meanwhile is
// no error. Throws OsError named `operation`.
void kill_process(const ProcessRef& process, bool end_seen, const std::string& operation);

// The system's error code for a call on a child that holds no process (a moved-from one).
int no_process_error() noexcept;

// What the rest of the platform layer (the clean-up registry) needs to know of a Child.
struct ChildAccess {
  // The child's tree as in ProcessRef, or ProcessRef::none.
  static std::intptr_t tree(const Child& child) noexcept;
};

}  // namespace skorrel::platform::detail
