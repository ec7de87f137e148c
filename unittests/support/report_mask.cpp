/*
 * Masks by running regex replacements one after another over the whole text, each on the result of
 * the one before, with the failure marks applied after the durations.
 */
#include "unittests/support/report_mask.h"

#include <regex>

namespace skorrel::testing {

std::string mask_durations(const std::string& text) {
  static const std::regex finished(R"(finished in [0-9]+\.[0-9]{2}s)");
  static const std::regex suffix(R"( <[0-9]+\.[0-9]{3}s>)");
  static const std::regex json_time(R"("exec_time": [0-9.]+)");
  static const std::regex junit_time(R"( time="[0-9.]+")");
  std::string masked = std::regex_replace(text, finished, "finished in #.##s");
  masked = std::regex_replace(masked, suffix, " <#.###s>");
  masked = std::regex_replace(masked, json_time, "\"exec_time\": #");
  return std::regex_replace(masked, junit_time, " time=\"#\"");
}

std::string mask_report(const std::string& text, const ReportMarks& marks) {
  static const std::regex thread_id(R"(' \([1-9][0-9]*\) panicked at )");
  static const std::regex position(R"(( panicked at [^\n]*):[1-9][0-9]*:[1-9][0-9]*:)");
  // Puts " panicked at " back, because the position pattern below looks for it.
  std::string masked = std::regex_replace(mask_durations(text), thread_id, "' (" + std::string(marks.thread) + ") panicked at ");
  if (marks.position == nullptr) return masked;
  // $1 keeps everything up to the file path: " panicked at a.cpp:12:5:" becomes " panicked at
  // a.cpp:L:C:" with the default marks.
  return std::regex_replace(masked, position, "$1:" + std::string(marks.position) + ":");
}

}  // namespace skorrel::testing
