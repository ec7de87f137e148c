#pragma once
// The listener's gathered output: appended to line by line by the reader thread, copied by
// the test thread. Shared between the two through std::shared_ptr.

#include <string>
#include <string_view>

#include "tests/skorrel/poison_lock.h"

namespace skorrel {

class SharedText {
 public:
  // Appends `line` and "\n" under one hold of the lock, so that a copy never ends inside
  // a line.
  void append_line(std::string_view line);
  // A copy of the whole text; the lock is released before the copy is returned.
  std::string snapshot();

 private:
  PoisonLock<std::string> text_;
};

}  // namespace skorrel
