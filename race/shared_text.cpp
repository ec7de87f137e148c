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

void SharedText::append_line(std::string_view line) {
  auto text = text_.take();
  if (!text->watched.empty() && text->sighted.size() < MAX_SIGHTINGS &&
      line.find(text->watched) != std::string_view::npos) {
    text->sighted.push_back({text->size, Clock::now()});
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

void SharedText::watch_for(std::string token) {
  auto text = text_.take();
  text->watched = std::move(token);
  text->sighted.clear();
}

std::optional<SharedText::Clock::time_point> SharedText::first_sighting() {
  auto text = text_.take();
  if (text->sighted.empty()) return std::nullopt;
  return text->sighted.front().time;
}

std::vector<SharedText::Sighting> SharedText::sightings() { return text_.take()->sighted; }

}  // namespace skorrel
