#pragma once
// The system calls behind platform/process.h: process.cpp holds what every system does the
// same way (checking the command, remembering the exit code, draining the pipes) and calls
// these, which process_posix.cpp and process_win32.cpp implement.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/process.h"

namespace skorrel::platform::detail {

// A started child as the system knows it: the handle it is waited on and killed through
// (the process id itself on POSIX) and our ends of its pipes (stdin, stdout, stderr).
struct StartedProcess {
  std::intptr_t handle = -1;
  std::uint32_t id = 0;
  std::array<std::optional<Pipe>, 3> pipes;
};

// Starts `command`, whose program, arguments and environment have been checked for NUL
// bytes and bad names already. Throws OsError named `operation`.
StartedProcess start_process(const Command& command, const std::string& operation);

// Gives the handle back to the system; the process itself runs on.
void release_process(std::intptr_t handle) noexcept;

// The exit code once the process has ended: -1 when there is none (a POSIX signal), else the
// code as a signed 32-bit number. Nothing while it runs and `block` is false. Throws OsError
// named `operation`.
std::optional<std::int32_t> wait_process(std::intptr_t handle, bool block, const std::string& operation);

// Forces the end of a process not yet seen to end; one that has ended meanwhile is no
// error. Throws OsError named `operation`.
void kill_process(std::intptr_t handle, const std::string& operation);

// The system's error code for a call on a child that holds no process (a moved-from one).
int no_process_error() noexcept;

}  // namespace skorrel::platform::detail
