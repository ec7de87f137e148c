/*
 * Chooses the ReportWriter for a run or a listing from the requested format and hands it ownership
 * of the output. Only the pretty and terse writers take a paint decision, which combines the
 * colour mode, the capture setting and whether standard output is a terminal. The listing factory
 * reuses the same writers with run-only settings switched off.
 */
#include "runner/report/writer_factory.h"

#include "platform/console.h"
#include "runner/report/json_writer.h"
#include "runner/report/junit_writer.h"
#include "runner/report/pretty_writer.h"
#include "runner/report/terse_writer.h"

namespace skorrel {

bool decide_paint(ColorMode mode, bool no_capture, bool stdout_is_terminal) {
  switch (mode) {
    case ColorMode::never: return false;
    case ColorMode::always: return true;
    // Auto alone looks at the two flags below; the explicit modes ignore them.
    case ColorMode::auto_: break;
  }
  return !no_capture && stdout_is_terminal;
}

std::unique_ptr<ReportWriter> make_run_writer(const RunnerOptions& options, std::unique_ptr<ReportOutput> out,
                                              std::size_t thread_count, std::size_t name_width) {
  // Decided by the thread count, not by how many tests there are, so a single test with 4 threads
  // still counts as parallel.
  const bool parallel_run = thread_count >= 2;
  switch (options.format) {
    case ReportFormat::pretty:
      return std::make_unique<PrettyWriter>(std::move(out),
                                            decide_paint(options.color, options.no_capture, platform::stdout_is_terminal()),
                                            parallel_run, name_width, options.time_limits);
    case ReportFormat::terse:
      return std::make_unique<TerseWriter>(std::move(out),
                                           decide_paint(options.color, options.no_capture, platform::stdout_is_terminal()),
                                           parallel_run, name_width);
    case ReportFormat::json: return std::make_unique<JsonWriter>(std::move(out));
    case ReportFormat::junit: return std::make_unique<JunitWriter>(std::move(out));
  }
  // Reached only for a value that no case names.
  return nullptr;
}

std::unique_ptr<ReportWriter> make_list_writer(ReportFormat format, std::unique_ptr<ReportOutput> out) {
  switch (format) {
    case ReportFormat::terse: return std::make_unique<TerseWriter>(std::move(out), false, false, 0);
    case ReportFormat::json: return std::make_unique<JsonWriter>(std::move(out));
    case ReportFormat::pretty:
    case ReportFormat::junit: break;
  }
  return std::make_unique<PrettyWriter>(std::move(out), false, false, 0, std::nullopt);
}

}  // namespace skorrel
