#pragma once
// Which children of this process a platform::Child owns: those whose exit status is their
// Child's alone, which the reaper (platform/child_reaper.h) must never collect or signal.
// The children the process had before it became the reaper are listed too, for good.
//
// A child is added right after its spawn, with `spawning()` held from before the spawn, so
// that a sweep, which holds `no_spawns()` while it tells owned children from the others,
// never meets a child that has just been started and is not on the list yet (one that ends
// at once would otherwise be reaped by the sweep and its status lost). It is removed once
// its Child has reaped it, or lets it go without having reaped it: it is nobody's from then
// on. Between a Child's reap and its removal the system may already have given the id to a
// new child of ours, added meanwhile: an id may be on the list twice, and each removal takes
// off one.

#include <sys/types.h>

#include <mutex>
#include <shared_mutex>
#include <vector>

namespace skorrel::platform::detail {

class OwnedChildren {
 public:
  // The process's one list; never destroyed, as a Child may be released while the process
  // ends.
  static OwnedChildren& get();

  // Shared among the threads that start children, each from before its spawn until the
  // child is added.
  std::shared_lock<std::shared_mutex> spawning() { return std::shared_lock(gate_); }
  // Held by one sweep at a time: no child is being started while it is held, so a child of
  // this process that is not on the list belongs to no Child.
  std::unique_lock<std::shared_mutex> no_spawns() { return std::unique_lock(gate_); }

  void add(pid_t pid);
  void remove(pid_t pid) noexcept;
  bool owns(pid_t pid) const;
  // Whether any child has been added so far. Until one has, this process has no descendant,
  // and nothing can be handed to it.
  bool any_added() const;

 private:
  OwnedChildren() = default;

  std::shared_mutex gate_;
  mutable std::mutex mutex_;
  std::vector<pid_t> pids_;
  bool any_added_ = false;
};

}  // namespace skorrel::platform::detail
