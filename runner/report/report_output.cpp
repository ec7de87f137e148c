#include "runner/report/report_output.h"

#include <mutex>

#include "platform/console.h"
#include "runner/capture.h"

namespace skorrel {

void StdoutOutput::write(std::string_view bytes) {
  std::lock_guard lock(stdio_lock());
  platform::write_stdout(bytes);
}

}  // namespace skorrel
