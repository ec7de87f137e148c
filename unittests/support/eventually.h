#pragma once
// Waiting in a test for something another process does, with a bound that fails the test.

#include <chrono>
#include <functional>

namespace skorrel::testing {

// Bound on every wait in these tests: reaching it fails the test, it is never a measure.
constexpr std::chrono::milliseconds PATIENCE{30'000};

// Polls `condition` every few milliseconds until it holds or `limit` has passed.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = PATIENCE);

}  // namespace skorrel::testing
