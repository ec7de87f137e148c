#pragma once
// The registration record of one test or benchmark.

#include <cstddef>
#include <optional>
#include <string_view>

namespace skorrel {

enum class TestKind { unit, integration, doc, unknown };

// Whether a test passes only by panicking, optionally with a message holding `expected`.
struct ShouldPanic {
  enum class Mode { no, yes, yes_with_message };
  Mode mode = Mode::no;
  std::string_view expected;

  static constexpr ShouldPanic no() { return {}; }
  static constexpr ShouldPanic yes() { return {Mode::yes, {}}; }
  static constexpr ShouldPanic with_message(std::string_view text) { return {Mode::yes_with_message, text}; }
  constexpr bool expects_panic() const { return mode != Mode::no; }
};

class Bencher;

// A test function returns its termination status; 0 is success.
using TestFn = int (*)();
// A benchmark function measures its work through the context it is given.
using BenchFn = void (*)(Bencher&);

// One entry of a constant test table. The runner copies entries when it selects them, so the
// run-time fields (`ignore` after an ignored mode, `padded`) change per run only.
struct TestDescriptor {
  std::string_view name;
  bool ignore = false;
  std::optional<std::string_view> ignore_message;
  ShouldPanic should_panic;
  std::string_view source_path;
  std::size_t start_line = 0;
  std::size_t start_col = 0;
  std::size_t end_line = 0;
  std::size_t end_col = 0;
  bool must_fail_compile = false;
  bool compile_only = false;
  TestKind kind = TestKind::unknown;
  TestFn run = nullptr;    // set for tests
  BenchFn bench = nullptr; // set for benchmarks instead of `run`
  // Benchmarks run as benchmarks have their names padded to a common width in reports.
  bool padded = false;

  constexpr bool is_benchmark() const { return bench != nullptr; }
};

}  // namespace skorrel
