#pragma once
// Processes that leave the process tree of a child started here (a session or process group
// of their own, a double fork), so that Child::kill does not reach them: this process takes
// them in and ends them once what they were started for is over.
//
// On Linux a process whose parent ends is handed to the nearest ancestor that has made
// itself a child subreaper instead of to the system's first process; it then is a child of
// ours that no platform::Child owns, as is a child whose Child let it go while it ran. The
// sweeps below collect and end only such unowned children: a child that a Child owns is
// never waited for nor signalled by them, so that its exit status stays its Child's. A child
// that this process starts other than through platform::Child counts as unowned; one that it
// had before it became the reaper does not.
//
// On Windows a child's tree is a job object that nothing in it can leave, and there is
// nothing to take in: every function here does nothing (see child_reaper_win32.cpp).

#include <filesystem>

namespace skorrel::platform {

// Makes this process the one that its orphaned descendants are handed to (Linux's child
// subreaper), for the sweeps to find. Called once, before the first child is started.
// Throws OsError when the system refuses; orphans then go to the system as before.
void become_child_reaper();

// Reaps every unowned child that has ended, whoever started it, and ends (SIGKILL) those
// still running whose environment names `directory`: a variable whose value is that path or
// a path below it, as every process started with a home of its own has it, whatever tree it
// has left. Waits a bounded time for each to end, and goes on with the children that their
// ends hand over (their own orphans, whose environment they passed on). Cheap enough to
// follow each of many short runs of a product: it reads the kernel's lists of this
// process's children, and may miss one that is handed over or started meanwhile, which a
// later sweep takes. Reports nothing: a process that has gone meanwhile is what was wanted.
void end_unowned_children_naming(const std::filesystem::path& directory) noexcept;

// The same for every unowned child, whatever its environment, looking at every process of
// the system for them: at the end of a run or at an interrupt, when nothing that this
// process started is wanted any longer.
void end_unowned_children() noexcept;

}  // namespace skorrel::platform
