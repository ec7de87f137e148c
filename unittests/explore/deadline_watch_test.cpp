#include "explore/deadline_watch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

namespace skorrel::explore {
namespace {

using namespace std::chrono_literals;

TEST(DeadlineWatch, StrikesAPassedDeadlineOnly) {
  DeadlineWatch watch;
  const auto passed = watch.watch(DeadlineWatch::Clock::now());
  const auto far = watch.watch(DeadlineWatch::Clock::now() + 1h);
  while (!passed->struck) std::this_thread::yield();
  EXPECT_FALSE(far->struck);
  watch.unwatch(far);
}

// A trial that ends frees its entry while the watch waits for that entry's deadline; the
// next trial's watch then wakes it. The watch must not read the freed entry (the sanitizer
// builds see it).
TEST(DeadlineWatch, AnEntryFreedDuringTheWaitIsNotReadAgain) {
  DeadlineWatch watch;
  for (int round = 0; round < 20; ++round) {
    auto first = watch.watch(DeadlineWatch::Clock::now() + 1h);
    // Time for the watch to start waiting for this deadline: without it the round proves less,
    // never something false.
    std::this_thread::sleep_for(2ms);
    watch.unwatch(first);
    first.reset();
    const auto next = watch.watch(DeadlineWatch::Clock::now() + 1h);
    std::this_thread::sleep_for(2ms);
    EXPECT_FALSE(next->struck);
    watch.unwatch(next);
  }
}

}  // namespace
}  // namespace skorrel::explore
