#pragma once
// Masks for what changes from run to run in a report, so that whole outputs compare byte
// for byte.

#include <string>

namespace skorrel::testing {

// Replaces every duration by a fixed mark: "finished in 1.23s", " <0.012s>", JSON
// "exec_time" values and JUnit time attributes.
std::string mask_durations(const std::string& text);

// The marks that mask_report puts in place of a failure report's thread id and of the line
// and column of the failing check. Without a position mark the position stays.
struct ReportMarks {
  const char* thread = "TID";
  const char* position = "L:C";
};

// mask_durations, and in each "'<thread>' (<id>) panicked at <file>:<line>:<column>:" the id
// and the position by `marks`. An id or a position that is not a positive number is left as
// it is, so that a golden shows it.
std::string mask_report(const std::string& text, const ReportMarks& marks = {});

}  // namespace skorrel::testing
