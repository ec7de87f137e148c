#pragma once
// Ending the process cleanly when it is interrupted: by SIGINT, SIGTERM or SIGHUP on POSIX,
// by a console Ctrl-C, Ctrl-Break or close event on Windows.

namespace skorrel::platform {

// Work to do before an interrupted process ends. Runs on an ordinary thread, never inside a
// signal handler, so it may lock, allocate and wait; it should not wait without bound.
using InterruptCleanUp = void (*)() noexcept;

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
