// The name Linux keeps of a thread: 15 bytes, cut where no UTF-8 sequence is split.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "os_probe.h"
#include "platform/thread.h"

namespace skorrel::platform {
namespace {

struct NameCase {
  std::string name;
  std::string system_name;  // what the system keeps of it
};

void PrintTo(const NameCase& c, std::ostream* out) { *out << c.name; }

class ThreadSystemNamePosix : public ::testing::TestWithParam<NameCase> {};

TEST_P(ThreadSystemNamePosix, CutToTheSystemsLimit) {
  std::string system_seen;
  Thread thread = Thread::spawn(GetParam().name, 1 << 20, [&] { system_seen = testing::system_thread_name(); });
  EXPECT_FALSE(thread.join());
  EXPECT_EQ(system_seen, GetParam().system_name);
}

INSTANTIATE_TEST_SUITE_P(
    Names, ThreadSystemNamePosix,
    ::testing::Values(NameCase{"short", "short"},
                      NameCase{"exactly_fifteen", "exactly_fifteen"},
                      NameCase{"stream_and_hook_check_deliver_exactly_once", "stream_and_hook"},
                      // The cut would fall inside the two bytes of U+00E9.
                      NameCase{"skorrel_thread\xC3\xA9_more", "skorrel_thread"},
                      NameCase{std::string("nul\0inside", 10), "nul"}));

}  // namespace
}  // namespace skorrel::platform
