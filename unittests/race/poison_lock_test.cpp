#include "race/poison_lock.h"

#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "race/shared_text.h"
#include "unittests/race/race_test_support.h"

namespace skorrel {
namespace {

using testing::panic_message;

const std::string POISONED = "called a step that returned an error: the lock is poisoned: an earlier holder failed "
                             "while holding it";

TEST(PoisonLock, HoldersThatReturnLeaveItUsable) {
  PoisonLock<int> lock(1);
  *lock.take() += 1;
  {
    auto value = lock.take();
    *value *= 10;
  }
  EXPECT_EQ(*lock.take(), 20);
  EXPECT_FALSE(lock.is_poisoned());
}

TEST(PoisonLock, AHolderThatThrowsPoisonsItForEveryLaterTaker) {
  PoisonLock<std::string> lock("kept");
  EXPECT_THROW(
      {
        auto text = lock.take();
        text->append(" half");
        throw std::runtime_error("failed while holding");
      },
      std::runtime_error);
  EXPECT_TRUE(lock.is_poisoned());
  EXPECT_EQ(panic_message([&] { lock.take(); }), POISONED);
  // Also on another thread, and again: the mark never goes away.
  std::optional<std::string> elsewhere;
  std::thread([&] { elsewhere = panic_message([&] { lock.take(); }); }).join();
  EXPECT_EQ(elsewhere, POISONED);
  EXPECT_EQ(panic_message([&] { lock.take(); }), POISONED);
}

TEST(PoisonLock, AHolderThatPanicsPoisonsIt) {
  PoisonLock<int> lock(0);
  EXPECT_TRUE(panic_message([&] {
    auto value = lock.take();
    panic("stopped inside");
  }));
  EXPECT_TRUE(lock.is_poisoned());
}

TEST(PoisonLock, AFailureOutsideTheHeldSectionDoesNotPoisonIt) {
  PoisonLock<int> lock(0);
  try {
    {
      auto value = lock.take();
      *value = 5;
    }
    throw std::runtime_error("after release");
  } catch (const std::runtime_error&) {
  }
  // A guard taken while another exception is already unwinding is no failure of its own.
  struct TakesOnUnwind {
    PoisonLock<int>& lock;
    ~TakesOnUnwind() { *lock.take() += 1; }
  };
  try {
    TakesOnUnwind taker{lock};
    throw std::runtime_error("unwinding");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(lock.is_poisoned());
  EXPECT_EQ(*lock.take(), 6);
}

TEST(SharedText, AppendsEachLineWithOneLineFeedAndCopies) {
  SharedText text;
  EXPECT_EQ(text.snapshot(), "");
  text.append_line("one");
  const std::string before = text.snapshot();
  text.append_line("");
  text.append_line("three\r");
  EXPECT_EQ(before, "one\n");
  EXPECT_EQ(text.snapshot(), "one\n\nthree\r\n");
}

// Snapshots share the gathered bytes instead of copying them: one taken earlier must keep
// its text while later lines outgrow the storage it shares, several times over.
TEST(SharedText, SnapshotKeepsItsTextWhileLaterLinesOutgrowTheStorage) {
  SharedText text;
  text.append_line("first");
  const TextSnapshot early = text.snapshot();
  const std::string line(1000, 'x');
  std::string expected = "first\n";
  for (int i = 0; i < 100; ++i) {
    text.append_line(line);
    expected += line + "\n";
  }
  EXPECT_EQ(early, "first\n");
  EXPECT_EQ(early.size(), 6u);
  EXPECT_EQ(text.snapshot(), expected);
}

}  // namespace
}  // namespace skorrel
