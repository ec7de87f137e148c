#pragma once
// An interrupted run (Ctrl-C, SIGTERM, SIGHUP; a console control event on Windows) ends
// the children its running tests started and removes the directories they made, as far as
// they registered them with platform::CleanupRegistry::process(), and then dies by the
// interrupt, as a program without handlers would.

namespace skorrel {

// Called once at the start of a process that registers anything. When the machinery cannot
// be set up, the run goes on and interrupts keep their default effect.
void clean_up_on_interrupt() noexcept;

}  // namespace skorrel
