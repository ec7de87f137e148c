#include "tests/skorrel/shared_text.h"

#include <algorithm>
#include <cstring>
#include <ostream>

namespace skorrel {
namespace {

constexpr std::size_t FIRST_BLOCK_SIZE = 4096;

}  // namespace

std::ostream& operator<<(std::ostream& out, const TextSnapshot& snapshot) { return out << snapshot.view(); }

void SharedText::append_line(std::string_view line) {
  auto text = text_.take();
  const std::size_t size = text->size + line.size() + 1;
  if (!text->block || size > text->block->capacity) {
    // Snapshots taken earlier keep the old block alive for as long as they need it; only
    // this thread ever writes, and only beyond every snapshot's end.
    const std::size_t doubled = text->block ? 2 * text->block->capacity : FIRST_BLOCK_SIZE;
    auto grown = std::make_shared<detail::TextBlock>(std::max(size, doubled));
    if (text->size != 0) std::memcpy(grown->bytes.get(), text->block->bytes.get(), text->size);
    text->block = std::move(grown);
  }
  char* end = text->block->bytes.get() + text->size;
  if (!line.empty()) std::memcpy(end, line.data(), line.size());
  end[line.size()] = '\n';
  text->size = size;
}

TextSnapshot SharedText::snapshot() {
  auto text = text_.take();
  return TextSnapshot(text->block, text->size);
}

}  // namespace skorrel
