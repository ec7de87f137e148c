/*
 * Polls a condition against a steady clock, sleeping briefly between tries.
 */
#include "unittests/support/eventually.h"

#include <thread>

namespace skorrel::testing {

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // Tested before the deadline, so even a zero limit gives one try.
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace skorrel::testing
