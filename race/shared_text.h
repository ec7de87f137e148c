#pragma once
// The listener's gathered output: appended to line by line by the reader thread, copied by
// the test thread. Shared between the two through std::shared_ptr.

#include <chrono>
#include <cstddef>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/reserved_memory.h"
#include "race/poison_lock.h"

namespace skorrel {

namespace detail {

// Bytes that are only ever appended to: what was written below a snapshot's size never
// changes, so snapshots can share the block instead of copying it.
class TextBlock {
 public:
  // A block for at least `size` bytes. Where the system allows, it is a large reservation
  // of address space that the text grows into in place, never copied; otherwise `size`
  // bytes of heap.
  static std::shared_ptr<TextBlock> make(std::size_t size);

  explicit TextBlock(std::size_t heap_size);
  explicit TextBlock(std::unique_ptr<platform::ReservedMemory> reserved);

  const char* data() const noexcept { return bytes_; }
  char* data() noexcept { return bytes_; }
  // Makes room for `size` bytes in place; false when this block cannot hold that many.
  bool grow_to(std::size_t size) noexcept;
  std::size_t capacity() const noexcept { return capacity_; }

 private:
  std::unique_ptr<platform::ReservedMemory> reserved_;
  std::unique_ptr<char[]> heap_;
  char* bytes_;
  std::size_t capacity_;
};

}  // namespace detail

// The text as it was when the snapshot was taken; later appends do not show in it. Taking
// one costs the same whatever the size of the text.
class TextSnapshot {
 public:
  TextSnapshot() = default;

  std::string_view view() const noexcept {
    return block_ ? std::string_view(block_->data(), size_) : std::string_view();
  }
  std::size_t size() const noexcept { return size_; }
  operator std::string_view() const noexcept { return view(); }
  operator std::string() const { return std::string(view()); }

  friend bool operator==(const TextSnapshot& snapshot, std::string_view text) noexcept {
    return snapshot.view() == text;
  }
  friend std::ostream& operator<<(std::ostream& out, const TextSnapshot& snapshot);

 private:
  friend class SharedText;
  TextSnapshot(std::shared_ptr<const detail::TextBlock> block, std::size_t size)
      : block_(std::move(block)), size_(size) {}

  std::shared_ptr<const detail::TextBlock> block_;
  std::size_t size_ = 0;
};

class SharedText {
 public:
  using Clock = std::chrono::steady_clock;

  // Appends `line` and "\n" under one hold of the lock, so that a copy never ends inside
  // a line.
  void append_line(std::string_view line);
  // A copy of the whole text; the lock is released before the copy is returned.
  TextSnapshot snapshot();

  // A line that held the watched token: where it begins in the text, and when it was
  // appended (read before the line became part of the text, so no snapshot that holds the
  // line was taken earlier).
  struct Sighting {
    std::size_t offset = 0;
    Clock::time_point time{};
  };
  // Sightings kept at most; the counts of a run come from the text, not from these.
  static constexpr std::size_t MAX_SIGHTINGS = 65'536;

  // From now on, every appended line that holds `token` has its place and time kept (see
  // sightings); lines appended before are not looked at. Replaces an earlier token and
  // forgets its sightings.
  void watch_for(std::string token);
  // When the first line holding the watched token was appended.
  std::optional<Clock::time_point> first_sighting();
  // Every such line, in the order appended.
  std::vector<Sighting> sightings();

 private:
  struct Content {
    std::shared_ptr<detail::TextBlock> block;
    std::size_t size = 0;
    std::string watched;  // empty: nothing watched
    std::vector<Sighting> sighted;
  };
  PoisonLock<Content> text_;
};

}  // namespace skorrel
