#include "tests/skorrel/shared_text.h"

namespace skorrel {

void SharedText::append_line(std::string_view line) {
  auto text = text_.take();
  text->append(line);
  text->push_back('\n');
}

std::string SharedText::snapshot() { return *text_.take(); }

}  // namespace skorrel
