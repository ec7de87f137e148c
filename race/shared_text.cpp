#include "race/shared_text.h"

#include <algorithm>
#include <cstring>
#include <ostream>
#include <utility>

namespace skorrel {
namespace {

constexpr std::size_t FIRST_BLOCK_SIZE = 4096;
// Far more than a listener's output in any run; only the part written to takes memory.
constexpr std::size_t RESERVED_BLOCK_SIZE = std::size_t{64} << 30;

}  // namespace

namespace detail {

std::shared_ptr<TextBlock> TextBlock::make(std::size_t size) {
  if (size <= RESERVED_BLOCK_SIZE) {
    auto reserved = std::make_unique<platform::ReservedMemory>(RESERVED_BLOCK_SIZE);
    if (reserved->data() != nullptr && reserved->make_usable(size)) {
      return std::make_shared<TextBlock>(std::move(reserved));
    }
  }
  return std::make_shared<TextBlock>(size);
}

TextBlock::TextBlock(std::size_t heap_size)
    : heap_(new char[heap_size]), bytes_(heap_.get()), capacity_(heap_size) {}

TextBlock::TextBlock(std::unique_ptr<platform::ReservedMemory> reserved)
    : reserved_(std::move(reserved)), bytes_(reserved_->data()), capacity_(reserved_->capacity()) {}

bool TextBlock::grow_to(std::size_t size) noexcept {
  if (size > capacity_) return false;
  return !reserved_ || reserved_->make_usable(size);
}

}  // namespace detail

std::ostream& operator<<(std::ostream& out, const TextSnapshot& snapshot) { return out << snapshot.view(); }

SharedText::SharedText(TextKeeping keeping, std::string marker)
    : text_(Content{nullptr, 0,
                    keeping == TextKeeping::excerpt ? std::optional<text::Excerpt>(std::in_place) : std::nullopt,
                    TokenTally(std::move(marker))}) {}

void SharedText::append_line(std::string_view line) {
  auto text = text_.take();
  // Counted before the line is part of the text: no count is ever behind a snapshot.
  text->tally.count_line(line);
  if (text->excerpt) {
    // The excerpt wants the line with its line feed; a line is short beside the output.
    std::string ended(line);
    ended += '\n';
    text->excerpt->add(ended);
    return;
  }
  const std::size_t size = text->size + line.size() + 1;
  if (!text->block || !text->block->grow_to(size)) {
    // Snapshots taken earlier keep the old block alive for as long as they need it; only
    // this thread ever writes, and only beyond every snapshot's end.
    auto grown = detail::TextBlock::make(std::max({size, 2 * text->size, FIRST_BLOCK_SIZE}));
    if (text->size != 0) std::memcpy(grown->data(), text->block->data(), text->size);
    text->block = std::move(grown);
  }
  char* end = text->block->data() + text->size;
  if (!line.empty()) std::memcpy(end, line.data(), line.size());
  end[line.size()] = '\n';
  text->size = size;
}

TextSnapshot SharedText::snapshot() {
  auto text = text_.take();
  return TextSnapshot(text->block, text->size);
}

std::string SharedText::kept_text() {
  auto text = text_.take();
  if (text->excerpt) return text->excerpt->text();
  return text->block ? std::string(text->block->data(), text->size) : std::string();
}

void SharedText::watch_for(std::vector<std::string> tokens) {
  auto text = text_.take();
  if (text->excerpt) text->excerpt->keep_lines_with(tokens);
  text->tally.watch_for(std::move(tokens));
}

std::vector<TokenTally::Copies> SharedText::copies() { return text_.take()->tally.copies(); }

std::pair<std::vector<std::string>, std::uint64_t> SharedText::unexpected_lines() {
  auto text = text_.take();
  return {text->tally.unexpected_lines(), text->tally.unexpected_left_out()};
}

}  // namespace skorrel
