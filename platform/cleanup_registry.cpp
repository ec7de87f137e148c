#include "platform/cleanup_registry.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "platform/detail/child_process.h"
#include "platform/detail/kill_handle.h"
#include "platform/detail/remove_tree.h"
#include "platform/process.h"

namespace skorrel::platform {

namespace detail {

struct CleanupEntry {
  std::uint64_t id = 0;
  std::optional<KillHandle> child;
  std::filesystem::path directory;
};

}  // namespace detail

namespace {

using Entry = detail::CleanupEntry;

// How long the clean-up gives its killed children to go before it removes the directories
// they may still be writing into. A forced end takes milliseconds; the bound only keeps a
// process stuck in the kernel from holding the clean-up up for good.
constexpr std::chrono::seconds CHILD_END_WAIT{2};

// All killed first, then waited for together (wait_for_children), so the bound holds for
// the whole lot.
void kill_children(std::vector<Entry>& entries) noexcept {
  for (Entry& entry : entries) {
    if (entry.child) entry.child->kill();
  }
}

void wait_for_children(std::vector<Entry>& entries) noexcept {
  const auto deadline = std::chrono::steady_clock::now() + CHILD_END_WAIT;
  for (Entry& entry : entries) {
    if (entry.child) entry.child->wait_until(deadline);
  }
}

void remove_directories(const std::vector<Entry>& entries) noexcept {
  for (const Entry& entry : entries) {
    if (!entry.directory.empty()) detail::remove_tree_in_passes(entry.directory);
  }
}

}  // namespace

struct CleanupRegistry::State {
  std::mutex mutex;
  bool closed = false;  // the clean-up has begun
  // What callers do once it has: the registry's own rule, or the rule of the enclosing
  // registry whose clean-up closed it.
  AfterCleanUp rule = AfterCleanUp::park_callers;
  // The clean-up has signalled its children. Until then an owner that unregisters is held
  // up, so that it cannot reap a child (and free its id, its group's id, for another
  // process) that the clean-up is about to signal.
  bool children_signalled = false;
  std::condition_variable signalled;
  std::uint64_t next_id = 1;
  std::vector<Entry> entries;
  std::vector<CleanupRegistry*> inner;  // the registries inside this one
};

// CleanupToken -------------------------------------------------------------------------------

CleanupToken::CleanupToken(CleanupToken&& other) noexcept
    : registry_(std::exchange(other.registry_, nullptr)), id_(std::exchange(other.id_, 0)) {}

CleanupToken& CleanupToken::operator=(CleanupToken&& other) noexcept {
  if (this != &other) {
    release();
    registry_ = std::exchange(other.registry_, nullptr);
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

CleanupToken::~CleanupToken() { release(); }

void CleanupToken::release() noexcept {
  if (registry_ != nullptr) std::exchange(registry_, nullptr)->remove(id_);
}

// PendingRegistration ------------------------------------------------------------------------

CleanupToken PendingRegistration::register_child(const Child& child) {
  CleanupToken token = registry_->add_child(child.id(), detail::ChildAccess::tree(child));
  let_clean_ups_on();
  return token;
}

CleanupToken PendingRegistration::register_directory(const std::filesystem::path& path) {
  CleanupToken token = registry_->add_directory(path);
  let_clean_ups_on();
  return token;
}

void PendingRegistration::let_clean_ups_on() noexcept {
  if (gate_.owns_lock()) gate_.unlock();
  if (enclosing_gate_.owns_lock()) enclosing_gate_.unlock();
}

// CleanupRegistry ----------------------------------------------------------------------------

CleanupRegistry::CleanupRegistry(AfterCleanUp after, CleanupRegistry* enclosing)
    : after_(after), enclosing_(enclosing), state_(std::make_unique<State>()) {
  state_->rule = after;
  if (enclosing_ == nullptr) return;
  const std::lock_guard lock(enclosing_->state_->mutex);
  if (enclosing_->state_->closed) {
    // Made once the enclosing clean-up has begun: closed from the start, under its rule.
    state_->closed = true;
    state_->rule = enclosing_->state_->rule;
    state_->children_signalled = true;
    return;
  }
  enclosing_->state_->inner.push_back(this);
}

CleanupRegistry::~CleanupRegistry() {
  if (enclosing_ == nullptr) return;
  std::unique_lock lock(enclosing_->state_->mutex);
  if (!enclosing_->state_->closed) {
    std::erase(enclosing_->state_->inner, this);
    return;
  }
  // The enclosing clean-up may still be handing this registry's children over.
  enclosing_->after_closed(lock);
}

CleanupRegistry& CleanupRegistry::process() {
  static CleanupRegistry* const registry = new CleanupRegistry(AfterCleanUp::park_callers);
  return *registry;
}

PendingRegistration CleanupRegistry::prepare() {
  // Once a parking registry's clean-up has begun the gate stays shut: the caller waits here
  // for the end of the process. The enclosing registry's gate is taken first, as its
  // clean-up takes this registry's children too.
  std::shared_lock<std::shared_mutex> enclosing_gate;
  if (enclosing_ != nullptr) enclosing_gate = std::shared_lock<std::shared_mutex>(enclosing_->gate_);
  std::shared_lock<std::shared_mutex> gate(gate_);
  return PendingRegistration(this, std::move(enclosing_gate), std::move(gate));
}

CleanupToken CleanupRegistry::add_child(std::uint32_t process_id, std::intptr_t tree) {
  detail::KillHandle handle = detail::KillHandle::open(process_id, tree);
  {
    const std::lock_guard lock(state_->mutex);
    if (!state_->closed) {
      const std::uint64_t id = state_->next_id++;
      state_->entries.push_back(Entry{id, std::move(handle), {}});
      return CleanupToken(this, id);
    }
  }
  handle.kill();
  handle.wait_until(std::chrono::steady_clock::now() + CHILD_END_WAIT);
  return CleanupToken();
}

CleanupToken CleanupRegistry::add_directory(const std::filesystem::path& path) {
  {
    const std::lock_guard lock(state_->mutex);
    if (!state_->closed) {
      const std::uint64_t id = state_->next_id++;
      state_->entries.push_back(Entry{id, std::nullopt, path});
      return CleanupToken(this, id);
    }
  }
  detail::remove_tree_in_passes(path);
  return CleanupToken();
}

void CleanupRegistry::remove(std::uint64_t id) noexcept {
  std::unique_lock lock(state_->mutex);
  if (!state_->closed) {
    std::erase_if(state_->entries, [id](const Entry& entry) { return entry.id == id; });
    return;
  }
  after_closed(lock);
}

void CleanupRegistry::after_closed(std::unique_lock<std::mutex>& lock) noexcept {
  if (state_->rule == AfterCleanUp::park_callers) {
    lock.unlock();
    park();
  }
  state_->signalled.wait(lock, [this] { return state_->children_signalled; });
}

bool CleanupRegistry::close_from_outside(AfterCleanUp rule, std::vector<detail::CleanupEntry>& taken) noexcept {
  const std::lock_guard lock(state_->mutex);
  if (state_->closed) return false;
  state_->closed = true;
  state_->rule = rule;
  for (Entry& entry : state_->entries) taken.push_back(std::move(entry));
  state_->entries.clear();
  return true;
}

void CleanupRegistry::mark_children_signalled() noexcept {
  {
    const std::lock_guard lock(state_->mutex);
    state_->children_signalled = true;
  }
  state_->signalled.notify_all();
}

void CleanupRegistry::clean_up() noexcept {
  // Registrations under way are let through first, so their children and directories are
  // on the list.
  std::unique_lock gate(gate_);
  std::vector<Entry> taken;
  std::vector<CleanupRegistry*> closed_inner;
  {
    const std::lock_guard lock(state_->mutex);
    if (state_->closed) return;
    state_->closed = true;
    taken = std::move(state_->entries);
    state_->entries.clear();
    // An inner registry is destroyed only under this mutex, and once it is closed only after
    // this clean-up has signalled its children: until then the pointers stay good.
    for (CleanupRegistry* inner : state_->inner) {
      if (inner->close_from_outside(after_, taken)) closed_inner.push_back(inner);
    }
  }
  if (after_ == AfterCleanUp::park_callers) gate.release();
  else gate.unlock();
  kill_children(taken);
  for (CleanupRegistry* inner : closed_inner) inner->mark_children_signalled();
  mark_children_signalled();
  wait_for_children(taken);
  remove_directories(taken);
}

void CleanupRegistry::park() noexcept {
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

}  // namespace skorrel::platform
