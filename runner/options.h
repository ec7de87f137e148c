/*
 * Holds the settings of one run as plain values with defaults, so a RunnerOptions built with no
 * arguments describes an ordinary run: tests on, benchmarks off, pretty format. Where having no
 * value matters, the field is an optional. TimeLimits sits inside it as such an optional and picks
 * its warn and critical bounds by test kind.
 */
#pragma once
// The parsed command line of the runner.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "runner/outcome.h"

namespace skorrel {

enum class IgnoredMode { normal, include, only };
enum class ReportFormat { pretty, terse, json, junit };
// The trailing underscore is there because auto is a keyword.
enum class ColorMode { auto_, always, never };

struct TimeBounds {
  Duration warn;
  Duration critical;
};

struct TimeLimits {
  bool fail_over_limit = false;
  TimeBounds unit{std::chrono::milliseconds(50), std::chrono::milliseconds(100)};
  TimeBounds integration{std::chrono::milliseconds(500), std::chrono::milliseconds(1000)};
  TimeBounds doc{std::chrono::milliseconds(500), std::chrono::milliseconds(1000)};

  // The bounds for a kind; unknown kinds get fixed bounds of 60 s and 120 s.
  TimeBounds bounds_for(TestKind kind) const {
    switch (kind) {
      case TestKind::unit: return unit;
      case TestKind::integration: return integration;
      case TestKind::doc: return doc;
      case TestKind::unknown: break;
    }
    // Reached only through the break for unknown, since the other kinds return from the switch.
    return {std::chrono::seconds(60), std::chrono::seconds(120)};
  }
};

struct RunnerOptions {
  bool list = false;
  std::vector<std::string> filters;
  bool exact = false;
  std::vector<std::string> skip;
  IgnoredMode ignored_mode = IgnoredMode::normal;
  bool exclude_should_panic = false;
  bool force_run_in_process = false;
  bool run_tests = true;
  bool bench = false;
  std::optional<std::filesystem::path> logfile;
  bool no_capture = false;
  ColorMode color = ColorMode::auto_;
  ReportFormat format = ReportFormat::pretty;
  std::optional<std::size_t> test_threads;
  bool shuffle = false;
  // An optional keeps a seed of 0 distinct from no seed at all.
  std::optional<std::uint64_t> shuffle_seed;
  std::optional<TimeLimits> time_limits;
  bool fail_fast = false;
  bool show_output = false;
};

}  // namespace skorrel
