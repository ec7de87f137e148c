#pragma once
// What an interrupted process must not leave behind: the children it started and the
// directories it made, for as long as their owners hold them. An interrupt's clean-up ends
// every registered child and removes every registered directory; what an owner has
// released (unregistered) is left alone, even when it still runs or still stands.
//
// Registering is done in two steps, prepare() before the child is started or the directory
// made and register_*() right after, so that a clean-up beginning in between waits for the
// registration instead of missing the new child or directory.
//
// A registry may sit inside another (one part of a process inside the process): its own
// clean-up ends only what it holds, the enclosing registry's clean-up ends that too. Each
// child or directory is registered with one registry, the innermost.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace skorrel::platform {

class Child;
class CleanupRegistry;

namespace detail {
struct CleanupEntry;
}

// Keeps one child or directory registered. Released: unregisters it, leaving the child
// running and the directory standing.
class CleanupToken {
 public:
  CleanupToken() noexcept = default;
  CleanupToken(CleanupToken&& other) noexcept;
  CleanupToken& operator=(CleanupToken&& other) noexcept;
  CleanupToken(const CleanupToken&) = delete;
  CleanupToken& operator=(const CleanupToken&) = delete;
  ~CleanupToken();

 private:
  friend class CleanupRegistry;
  CleanupToken(CleanupRegistry* registry, std::uint64_t id) noexcept : registry_(registry), id_(id) {}
  void release() noexcept;

  CleanupRegistry* registry_ = nullptr;
  std::uint64_t id_ = 0;
};

// Held from just before a child is started or a directory is made until it is registered.
// One registration per object.
class PendingRegistration {
 public:
  PendingRegistration(PendingRegistration&&) noexcept = default;
  PendingRegistration& operator=(PendingRegistration&&) noexcept = default;

  // `child` must not have been waited for yet: its id must still be its own. A child with a
  // tree of its own (Command::own_process_tree) is ended with its whole tree.
  CleanupToken register_child(const Child& child);
  CleanupToken register_directory(const std::filesystem::path& path);

 private:
  friend class CleanupRegistry;
  PendingRegistration(CleanupRegistry* registry, std::shared_lock<std::shared_mutex> enclosing_gate,
                      std::shared_lock<std::shared_mutex> gate) noexcept
      : registry_(registry), enclosing_gate_(std::move(enclosing_gate)), gate_(std::move(gate)) {}
  void let_clean_ups_on() noexcept;

  CleanupRegistry* registry_;
  std::shared_lock<std::shared_mutex> enclosing_gate_;
  std::shared_lock<std::shared_mutex> gate_;
};

class CleanupRegistry {
 public:
  // What becomes of a thread that touches the registry once its clean-up has begun.
  enum class AfterCleanUp {
    // It waits for the end of the process, which the clean-up is about to bring: a test
    // whose child was just ended must not go on to report a failure in the meantime.
    park_callers,
    // It goes on; a child or directory registered now is ended or removed at once. For the
    // registry of one part of a process that is ended while the rest goes on: one trial of
    // the explorer past its deadline. An unregistration waits only until the clean-up has
    // signalled its children, so that no owner reaps one before. Once the clean-up of an
    // enclosing registry has begun, its rule holds here too.
    let_callers_on,
  };

  // A registry of its own, or one inside `enclosing`: a registry of its own that outlives
  // this one.
  explicit CleanupRegistry(AfterCleanUp after, CleanupRegistry* enclosing = nullptr);
  CleanupRegistry(const CleanupRegistry&) = delete;
  CleanupRegistry& operator=(const CleanupRegistry&) = delete;
  ~CleanupRegistry();

  // The process-wide registry, parking its callers; never destroyed, as threads may still
  // use it while the process ends.
  static CleanupRegistry& process();

  PendingRegistration prepare();

  // Ends the registered children, those of the registries inside this one included (waiting
  // a bounded time for them to go), then removes the registered directories. Does its work
  // once: a later call returns at once, or on a parking registry waits for the end of the
  // process like any other caller.
  void clean_up() noexcept;

 private:
  friend class CleanupToken;
  friend class PendingRegistration;
  struct State;

  CleanupToken add_child(std::uint32_t process_id, std::intptr_t tree);
  CleanupToken add_directory(const std::filesystem::path& path);
  void remove(std::uint64_t id) noexcept;
  // Closes this registry for the enclosing registry's clean-up, whose rule `rule` then
  // holds here, and hands what it holds over to `taken`. False when its own clean-up had
  // already begun.
  bool close_from_outside(AfterCleanUp rule, std::vector<detail::CleanupEntry>& taken) noexcept;
  void mark_children_signalled() noexcept;
  // What a caller does once the clean-up that closed this registry has begun.
  void after_closed(std::unique_lock<std::mutex>& lock) noexcept;
  [[noreturn]] static void park() noexcept;

  AfterCleanUp after_;
  CleanupRegistry* enclosing_;
  std::shared_mutex gate_;
  std::unique_ptr<State> state_;
};

}  // namespace skorrel::platform
