#pragma once
// Ending the process cleanly when it is interrupted: by SIGINT, SIGTERM or SIGHUP on POSIX,
// by a console Ctrl-C, Ctrl-Break or close event on Windows.

#include <functional>

namespace skorrel::platform {

// Work to do before an interrupted process ends. Runs on an ordinary thread, never inside a
// signal handler, so it may lock, allocate and wait; it should not wait without bound. It
// may hold state of its own, which lives until the process ends (an interrupt can come at
// any time until then): share what it needs rather than pointing at a caller's locals. An
// exception it lets out is swallowed; the process ends all the same.
using InterruptCleanUp = std::function<void()>;

// From now on the first interrupt runs `clean_up` and then ends the process the way that
// interrupt ends it by default: on POSIX the signal's default action is restored and the
// signal raised again, so the parent sees a death by that signal; on Windows the exit code
// is STATUS_CONTROL_C_EXIT (0xC000013A). A second interrupt, while the clean-up runs, ends
// the process at once in the same way. A signal that this process was started with
// ignored stays ignored (nohup, a background job of a shell).
//
// Once per process: a later call does nothing. Throws OsError when the machinery cannot be
// set up; nothing is changed then, and interrupts keep their default effect.
void end_process_on_interrupt(InterruptCleanUp clean_up);

}  // namespace skorrel::platform
