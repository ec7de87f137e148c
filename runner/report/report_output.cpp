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

namespace skorrel {

// Until the terminal back-ends land, reports go to plain standard output.
std::unique_ptr<ReportOutput> make_report_output() { return std::make_unique<StdoutOutput>(); }

}  // namespace skorrel
