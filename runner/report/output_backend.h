#pragma once
// Choosing where a run's or listing's report goes.

#include <memory>

#include "runner/report/report_output.h"

namespace skorrel {

// The output of a run or listing: a described terminal when TERM names one, the console on
// Windows, else plain standard output.
std::unique_ptr<ReportOutput> make_report_output();

}  // namespace skorrel
