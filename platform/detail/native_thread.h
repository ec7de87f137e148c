#pragma once
// The system calls behind platform/thread.h: thread.cpp holds what every system does the
// same way (the thread's own name, running the body, the handle's ownership) and calls
// these, which thread_posix.cpp and thread_win32.cpp implement.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace skorrel::platform::detail {

// What a new thread needs; the thread owns it from its first instruction.
struct ThreadStart {
  std::string name;
  std::function<void()> body;
};

// The system's reference to a running thread.
struct NativeThread {
  std::uintptr_t handle = 0;
  std::uint32_t id = 0;  // where the system has ids apart from the handle (Windows)
};

// Called by the new thread on itself first: takes the name and runs the body. Returns true
// when the body let an exception escape.
bool run_thread(std::unique_ptr<ThreadStart> start);

// Starts a thread that runs run_thread(start) with about `stack_size` bytes of stack. On
// success the thread owns `start`; on failure the caller still does. Throws ThreadSpawnError.
NativeThread start_thread(std::size_t stack_size, ThreadStart* start);

// Gives the calling thread's name to the system, shortened where the system limits it.
// `name` holds no NUL byte.
void set_system_thread_name(const std::string& name) noexcept;

// Waits for the end and releases the thread; returns what run_thread returned. Throws
// OsError, the thread still unreleased then.
bool join_thread(const NativeThread& thread);

void detach_thread(const NativeThread& thread) noexcept;

// The system's error code for joining where there is no thread.
int no_thread_error() noexcept;

}  // namespace skorrel::platform::detail
