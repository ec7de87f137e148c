/*
 * Times a function in batches and reduces the batch times to a median, a spread and a throughput.
 * iter first finds a batch size, then takes its samples with that size and stores the result at
 * the end; single mode stores nothing.
 */
#include "runner/bench.h"

#include <algorithm>
#include <chrono>
#include <vector>

namespace skorrel {
namespace {

constexpr int SAMPLE_COUNT = 50;
constexpr auto BATCH_TARGET = std::chrono::milliseconds(1);

double time_batch(const std::function<void()>& body, std::uint64_t iterations) {
  const auto start = std::chrono::steady_clock::now();
  for (std::uint64_t i = 0; i < iterations; ++i) body();
  const auto elapsed = std::chrono::steady_clock::now() - start;
  return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count());
}

}  // namespace

void Bencher::iter(const std::function<void()>& body) {
  if (mode_ == Mode::single) {
    body();
    return;
  }
  // Grow the batch until one takes long enough for the clock to resolve it well.
  std::uint64_t iterations = 1;
  // A body of 300 ns takes 614,400 ns at 2048 iterations and 1,228,800 ns at 4096, so 4096 is
  // kept. The upper limit ends the doubling for a body too fast to reach the target.
  while (iterations < (std::uint64_t{1} << 40)) {
    const double ns = time_batch(body, iterations);
    if (ns >= static_cast<double>(std::chrono::nanoseconds(BATCH_TARGET).count())) break;
    iterations *= 2;
  }
  std::vector<double> per_iteration;
  per_iteration.reserve(SAMPLE_COUNT);
  for (int i = 0; i < SAMPLE_COUNT; ++i) {
    per_iteration.push_back(time_batch(body, iterations) / static_cast<double>(iterations));
  }
  std::sort(per_iteration.begin(), per_iteration.end());
  BenchSamples samples;
  const std::size_t mid = per_iteration.size() / 2;
  samples.median = per_iteration.size() % 2 == 1 ? per_iteration[mid] : (per_iteration[mid - 1] + per_iteration[mid]) / 2;
  samples.deviation = per_iteration.back() - per_iteration.front();
  for (double value : per_iteration) samples.sum += value;
  if (bytes_ != 0 && samples.median > 0) {
    // Bytes per nanosecond times 1000 is megabytes per second: 1024 bytes at a median of 512 ns
    // give 2000. The fraction is cut off.
    samples.mb_per_second = static_cast<std::uint64_t>(static_cast<double>(bytes_) * 1000.0 / samples.median);
  }
  samples_ = samples;
}

}  // namespace skorrel
