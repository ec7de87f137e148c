#pragma once
// The listener's gathered output: appended to line by line by the reader thread, copied by
// the test thread, its tokens' copies counted as it comes. Shared between the two through
// std::shared_ptr.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/reserved_memory.h"
#include "race/poison_lock.h"
#include "race/token_tally.h"
#include "text/excerpt.h"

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

// How much of an output is kept: all of it, or a bounded excerpt around the tokens' copies.
enum class TextKeeping { whole, excerpt };

class SharedText {
 public:
  using Clock = TokenTally::Clock;

  // `marker` begins every token; see TokenTally.
  explicit SharedText(TextKeeping keeping = TextKeeping::whole, std::string marker = {});

  // Appends `line` and "\n" under one hold of the lock, so that a copy never ends inside
  // a line.
  void append_line(std::string_view line);
  // A copy of the whole text; the lock is released before the copy is returned. Empty when
  // only an excerpt is kept.
  TextSnapshot snapshot();
  // The whole text, or the excerpt of it.
  std::string kept_text();

  // From now on, every appended line's copies of `tokens` are counted (see TokenTally), and
  // with an excerpt kept, their lines are what it keeps. Replaces earlier tokens and forgets
  // their counts; lines appended before are not looked at again.
  void watch_for(std::vector<std::string> tokens);
  // The counts so far, per token.
  std::vector<TokenTally::Copies> copies();
  // Lines that held the marker where no token accounts for it, and how many more there were.
  std::pair<std::vector<std::string>, std::uint64_t> unexpected_lines();

 private:
  struct Content {
    std::shared_ptr<detail::TextBlock> block;
    std::size_t size = 0;
    std::optional<text::Excerpt> excerpt;
    TokenTally tally;
  };
  PoisonLock<Content> text_;
};

}  // namespace skorrel
