#pragma once
// The measuring context handed to benchmark functions.

#include <cstdint>
#include <functional>
#include <optional>

#include "runner/outcome.h"

namespace skorrel {

class Bencher {
 public:
  // `single` runs the body once (a benchmark run as a test); `measure` times it.
  enum class Mode { single, measure };
  explicit Bencher(Mode mode) : mode_(mode) {}

  // Runs `body` once, or repeatedly while timing it: batches sized to take about a
  // millisecond each, 50 batches, per-iteration median and spread.
  void iter(const std::function<void()>& body);
  // Bytes processed by one iteration, for a throughput figure.
  void set_bytes(std::uint64_t bytes) { bytes_ = bytes; }

  // The measurement, once `iter` has run in measure mode.
  const std::optional<BenchSamples>& samples() const { return samples_; }

 private:
  Mode mode_;
  std::uint64_t bytes_ = 0;
  std::optional<BenchSamples> samples_;
};

}  // namespace skorrel
