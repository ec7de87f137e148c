#pragma once
// Picks the report writer for a run or a listing.

#include <memory>

#include "runner/options.h"
#include "runner/report/report_output.h"
#include "runner/report/report_writer.h"

namespace skorrel {

// Whether a run's human report is coloured: never, always, or (auto) when capture is on and
// standard output is an interactive terminal.
bool decide_paint(ColorMode mode, bool no_capture, bool stdout_is_terminal);

std::unique_ptr<ReportWriter> make_run_writer(const RunnerOptions& options, std::unique_ptr<ReportOutput> out,
                                              std::size_t thread_count, std::size_t name_width);

// Listings are never coloured; junit lists with the pretty writer.
std::unique_ptr<ReportWriter> make_list_writer(ReportFormat format, std::unique_ptr<ReportOutput> out);

}  // namespace skorrel
