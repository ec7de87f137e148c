#include "platform/thread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <future>
#include <stdexcept>
#include <string>

namespace skorrel::platform {
namespace {

constexpr std::size_t STACK = 4 << 20;

struct NameCase {
  std::string name;
  std::string system_name;  // what the system keeps of it
};

void PrintTo(const NameCase& c, std::ostream* out) { *out << c.name; }

class ThreadName : public ::testing::TestWithParam<NameCase> {};

TEST_P(ThreadName, ExactNameKeptSystemNameCut) {
  std::optional<std::string> seen;
  std::string system_seen;
  bool main = true;
  Thread thread = Thread::spawn(GetParam().name, STACK, [&] {
    if (const auto name = current_thread_name()) seen = std::string(*name);
    char buffer[64] = {};
    pthread_getname_np(pthread_self(), buffer, sizeof buffer);
    system_seen = buffer;
    main = is_main_thread();
  });
  EXPECT_FALSE(thread.join());
  EXPECT_EQ(seen, GetParam().name);
  EXPECT_EQ(system_seen, GetParam().system_name);
  EXPECT_FALSE(main);
}

INSTANTIATE_TEST_SUITE_P(
    Names, ThreadName,
    ::testing::Values(NameCase{"short", "short"},
                      NameCase{"exactly_fifteen", "exactly_fifteen"},
                      NameCase{"stream_and_hook_check_deliver_exactly_once", "stream_and_hook"},
                      // The cut would fall inside the two bytes of U+00E9.
                      NameCase{"skorrel_thread\xC3\xA9_more", "skorrel_thread"}));

TEST(Thread, MainThreadHasNoName) {
  EXPECT_EQ(current_thread_name(), std::nullopt);
  EXPECT_TRUE(is_main_thread());
}

// Uses about 16 KiB of stack a level and keeps every frame alive until the bottom.
[[gnu::noinline]] std::size_t burn_stack(std::size_t levels) {
  volatile char frame[16 * 1024];
  frame[0] = static_cast<char>(levels);
  frame[sizeof frame - 1] = 1;
  if (levels == 0) return frame[0];
  return burn_stack(levels - 1) + static_cast<std::size_t>(frame[sizeof frame - 1]);
}

TEST(Thread, StackSizeIsHonoured) {
  std::size_t result = 0;
  std::size_t reserved = 0;
  Thread thread = Thread::spawn("deep", STACK, [&] {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      pthread_attr_getstacksize(&attr, &reserved);
      pthread_attr_destroy(&attr);
    }
    result = burn_stack(96);  // about 1.5 MiB
  });
  EXPECT_FALSE(thread.join());
  EXPECT_EQ(result, 96u);
  EXPECT_GE(reserved, STACK);
}

TEST(Thread, TinyStackRequestsAreRaisedToTheMinimum) {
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
}

TEST(Thread, ReleasedWithoutJoinDetaches) {
  std::promise<void> go;
  std::promise<std::string> done;
  {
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
  EXPECT_EQ(done.get_future().get(), "detached");
}

TEST(Thread, JoinWithoutThreadIsAnError) {
  Thread empty;
  EXPECT_FALSE(empty.joinable());
  EXPECT_THROW(empty.join(), OsError);
}

}  // namespace
}  // namespace skorrel::platform
