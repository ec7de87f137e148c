// The name Windows keeps of a thread: all of it, as UTF-16.

#include <gtest/gtest.h>

#include <string>

#include "os_probe.h"
#include "platform/thread.h"

namespace skorrel::platform {
namespace {

TEST(ThreadWin32, TheSystemKeepsTheWholeName) {
  const std::string name = "stream_and_hook_check_deliver_exactly_once \xc3\xa9";
  std::string system_seen;
  Thread thread = Thread::spawn(name, 1 << 20, [&] { system_seen = testing::system_thread_name(); });
  EXPECT_FALSE(thread.join());
  // Systems before Windows 10 1607 (and some Wine versions) keep no thread names.
  if (system_seen.empty()) GTEST_SKIP() << "the system keeps no thread names";
  EXPECT_EQ(system_seen, name);
}

}  // namespace
}  // namespace skorrel::platform
