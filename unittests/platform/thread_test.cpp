// The contract of platform/thread.h, the same on every system.

#include "platform/thread.h"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <string>

#include "os_probe.h"

namespace skorrel::platform {
namespace {

// 4 MiB, well above what burn_stack(96) uses: 97 frames of 16 KiB, about 1.5 MiB.
constexpr std::size_t STACK = 4 << 20;

class ThreadName : public ::testing::TestWithParam<std::string> {};

TEST_P(ThreadName, KeptExactly) {
  std::optional<std::string> seen;
  // Starts as true, so the last check also fails if the thread's function never ran.
  bool main = true;
  Thread thread = Thread::spawn(GetParam(), STACK, [&] {
    if (const auto name = current_thread_name()) seen = std::string(*name);
    main = is_main_thread();
  });
  // join returns whether an exception escaped the function. It must come before the checks below,
  // as the thread writes to these locals by reference.
  EXPECT_FALSE(thread.join());
  EXPECT_EQ(seen, GetParam());
  EXPECT_FALSE(main);
}

// An empty name must come back as an empty string, not as nullopt, and the ten bytes around a NUL
// must come back whole.
INSTANTIATE_TEST_SUITE_P(Names, ThreadName,
                         ::testing::Values("short", "stream_and_hook_check_deliver_exactly_once",
                                           "skorrel_thread\xC3\xA9_more", std::string("nul\0inside", 10), ""));

TEST(Thread, MainThreadHasNoName) {
  EXPECT_EQ(current_thread_name(), std::nullopt);
  EXPECT_TRUE(is_main_thread());
}

// Uses about 16 KiB of stack a level and keeps every frame alive until the bottom.
[[gnu::noinline]] std::size_t burn_stack(std::size_t levels) {
  // volatile keeps the compiler from dropping the writes to both ends of the frame.
  volatile char frame[16 * 1024];
  frame[0] = static_cast<char>(levels);
  frame[sizeof frame - 1] = 1;
  if (levels == 0) return frame[0];
  // Adding after the call keeps this from being a tail call that could reuse the frame. Each level
  // adds 1 and the bottom returns 0, so 96 levels give 96.
  return burn_stack(levels - 1) + static_cast<std::size_t>(frame[sizeof frame - 1]);
}

TEST(Thread, StackSizeIsHonoured) {
  for (const std::size_t requested : {std::size_t{64 * 1024}, std::size_t{2 << 20}, STACK, std::size_t{16 << 20}}) {
    std::size_t reserved = 0;
    Thread thread = Thread::spawn("stack", requested, [&] { reserved = testing::current_stack_reservation(); });
    EXPECT_FALSE(thread.join());
    // At least, not exactly: the system may round the size up.
    EXPECT_GE(reserved, requested);
  }
  std::size_t result = 0;
  Thread deep = Thread::spawn("deep", STACK, [&] { result = burn_stack(96); });  // about 1.5 MiB
  EXPECT_FALSE(deep.join());
  EXPECT_EQ(result, 96u);
}

TEST(Thread, TinyStackRequestsStillRun) {
  // No size at all, a single byte, and one byte more than a 4 KiB page.
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{4097}}) {
    bool ran = false;
    Thread thread = Thread::spawn("tiny", size, [&] { ran = true; });
    EXPECT_FALSE(thread.join());
    EXPECT_TRUE(ran) << size;
  }
}

TEST(Thread, JoinReportsEscapedException) {
  Thread std_exception = Thread::spawn("throws", STACK, [] { throw std::runtime_error("boom"); });
  Thread other_type = Thread::spawn("throws_int", STACK, [] { throw 42; });
  Thread fine = Thread::spawn("fine", STACK, [] {});
  EXPECT_TRUE(std_exception.join());
  EXPECT_TRUE(other_type.join());
  EXPECT_FALSE(fine.join());
  EXPECT_FALSE(fine.joinable());
  EXPECT_THROW(fine.join(), OsError) << "joined twice";
}

TEST(Thread, ReleasedWithoutJoinDetaches) {
  // Both promises are declared outside the block because the detached thread still uses them after
  // its Thread object is gone.
  std::promise<void> go;
  std::promise<std::string> done;
  {
    // The thread waits for go, which is set only after the block, so it is still running when its
    // handle is replaced.
    Thread thread = Thread::spawn("detached", STACK, [&, ready = go.get_future().share()] {
      ready.wait();
      done.set_value(std::string(current_thread_name().value_or("")));
    });
    EXPECT_TRUE(thread.joinable());
    // Replacing a running thread detaches it too.
    thread = Thread::spawn("replaced", STACK, [] {});
    EXPECT_FALSE(thread.join());
  }
  go.set_value();
  // Waiting for the value keeps the test's locals alive until the detached thread has delivered
  // its name.
  EXPECT_EQ(done.get_future().get(), "detached");
}

TEST(Thread, JoinWithoutThreadIsAnError) {
  Thread empty;
  EXPECT_FALSE(empty.joinable());
  EXPECT_THROW(empty.join(), OsError);
  Thread moved_from = Thread::spawn("moved", STACK, [] {});
  Thread target = std::move(moved_from);
  // A moved-from Thread behaves like an empty one; the duty to join has passed to target.
  EXPECT_FALSE(moved_from.joinable());
  EXPECT_THROW(moved_from.join(), OsError);
  EXPECT_FALSE(target.join());
}

}  // namespace
}  // namespace skorrel::platform
