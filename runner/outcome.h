#pragma once
// Results of tests and of a whole run.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "runner/test_descriptor.h"

namespace skorrel {

using Duration = std::chrono::nanoseconds;

// What a measured benchmark yields; values in nanoseconds per iteration.
struct BenchSamples {
  double median = 0;
  double deviation = 0;  // largest minus smallest sample
  double sum = 0;        // sum of all samples
  std::uint64_t mb_per_second = 0;
};

struct TestOutcome {
  enum class Kind { ok, failed, failed_with_message, ignored, measured, timed_out };
  Kind kind = Kind::ok;
  std::string message;   // failed_with_message only
  BenchSamples samples;  // measured only

  static TestOutcome ok() { return {Kind::ok, {}, {}}; }
  static TestOutcome failed() { return {Kind::failed, {}, {}}; }
  static TestOutcome failed_with_message(std::string text) { return {Kind::failed_with_message, std::move(text), {}}; }
  static TestOutcome ignored() { return {Kind::ignored, {}, {}}; }
  static TestOutcome measured(BenchSamples samples) { return {Kind::measured, {}, samples}; }
  static TestOutcome timed_out() { return {Kind::timed_out, {}, {}}; }

  bool is_failure() const {
    return kind == Kind::failed || kind == Kind::failed_with_message || kind == Kind::timed_out;
  }
};

// What a test thread hands back to the runner.
struct FinishedTest {
  std::size_t id = 0;
  TestDescriptor desc;
  TestOutcome outcome;
  std::optional<Duration> exec_time;  // only when time limits are in force
  std::string captured;               // empty when capture is off
};

using CapturedTest = std::pair<TestDescriptor, std::string>;

struct RunSummary {
  std::uint64_t total = 0;
  std::uint64_t passed = 0;
  std::uint64_t failed = 0;
  std::uint64_t ignored = 0;
  std::uint64_t measured = 0;
  std::uint64_t filtered_out = 0;
  std::optional<Duration> exec_time;
  std::vector<CapturedTest> successes;
  std::vector<CapturedTest> failures;
  std::vector<CapturedTest> ignored_tests;
  std::vector<CapturedTest> timed_out_tests;
  std::map<std::string, std::pair<double, double>> metrics;  // name -> (median, deviation)
  bool show_output = false;

  // Counts one finished test and keeps what the end of the report shows of it: its captured
  // output in its section (a failure's message after it), a benchmark's measurement.
  void count(const TestDescriptor& desc, const TestOutcome& outcome, std::string captured);
};

}  // namespace skorrel
