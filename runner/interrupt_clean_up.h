#pragma once
// An interrupted run (Ctrl-C, SIGTERM, SIGHUP; a console control event on Windows) ends
// the children its running tests started and removes the directories they made, as far as
// they registered them with platform::CleanupRegistry::process(), and then dies by the
// interrupt, as a program without handlers would. It ends as well every child that no test
// owns any longer, among them the processes that had left those children's trees
// (platform/child_reaper.h).

namespace skorrel {

// Called once at the start of a process that registers anything, before its first child:
// it also makes the process the reaper of its orphaned descendants, so that a process
// leaving a child's tree is still the run's to end. When the machinery cannot be set up,
// the run goes on and interrupts keep their default effect.
void clean_up_on_interrupt() noexcept;

}  // namespace skorrel
