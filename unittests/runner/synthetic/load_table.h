#pragma once
// The load table: many tests with mixed outcomes, each printing lines that name it, so that
// a report can be checked for results reported once and captured output kept apart.
// Shared by the table and the tests that judge its reports.

#include <cstddef>
#include <string>

namespace skorrel::testing {

inline constexpr std::size_t LOAD_TEST_COUNT = 2000;
// Lines each test prints before it ends.
inline constexpr std::size_t LOAD_OUTPUT_LINES = 4;

enum class LoadOutcome {
  pass,           // prints, returns 0
  fail,           // prints, then fails an equality check
  fail_status,    // prints, then returns a non-zero status
  ignored,        // not run
  expected_panic, // prints, then panics as its descriptor expects: passes
};

constexpr LoadOutcome load_outcome(std::size_t index) {
  if (index % 10 == 3) return LoadOutcome::fail;
  if (index % 50 == 11) return LoadOutcome::fail_status;
  if (index % 10 == 7) return LoadOutcome::ignored;
  if (index % 20 == 5) return LoadOutcome::expected_panic;
  return LoadOutcome::pass;
}

// "load_0042": zero-padded, so that the table's alphabetical order is the index order.
inline std::string load_test_name(std::size_t index) {
  std::string digits = std::to_string(index);
  return "load_" + std::string(4 - digits.size(), '0') + digits;
}

// Line `line` of the test's output, ending in a line feed. Long enough (about 300 bytes)
// that output of tests running at once would show if it were mixed.
inline std::string load_output_line(std::size_t index, std::size_t line) {
  const std::string name = load_test_name(index);
  std::string text = name + " line " + std::to_string(line) + ":";
  for (int i = 0; i < 30; ++i) text += " " + name;
  return text + "\n";
}

inline constexpr const char* LOAD_PANIC_TEXT = "load panic as expected";

}  // namespace skorrel::testing
