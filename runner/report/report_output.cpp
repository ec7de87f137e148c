/*
 * Writes report bytes to standard output, holding the stdio lock for the whole call.
 */
#include "runner/report/report_output.h"

#include <mutex>

#include "failure/capture.h"
#include "platform/console.h"

namespace skorrel {

void StdoutOutput::write(std::string_view bytes) {
  std::lock_guard lock(stdio_lock());
  platform::write_stdout(bytes);
}

}  // namespace skorrel
