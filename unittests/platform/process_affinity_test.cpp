// Command::one_processor, the same on every system: the child, and whatever it starts, may run
// on the lowest processor this process may run on and on no other; the thread that starts it
// keeps its own affinity. test_child.cpp's "affinity" mode reports what its process may use.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "os_probe.h"
#include "platform/process.h"
#include "test_child.h"

namespace skorrel::platform {
namespace {

using testing::allowed_processors;
using testing::processor_list;
using testing::run_piped;
using testing::test_child;

struct AffinityCase {
  const char* mode;  // "affinity": the child reports; "affinity-child": its own child does
  bool one_processor;
  bool own_process_tree;
};

void PrintTo(const AffinityCase& c, std::ostream* out) {
  *out << c.mode << (c.one_processor ? " one processor" : " any processor")
       << (c.own_process_tree ? " own tree" : "");
}

class ProcessAffinity : public ::testing::TestWithParam<AffinityCase> {};

TEST_P(ProcessAffinity, ChildAndWhatItStartsRunWhereAsked) {
  const AffinityCase& c = GetParam();
  const std::vector<unsigned> ours = allowed_processors();
  ASSERT_FALSE(ours.empty());
  Command command = test_child(c.mode);
  command.one_processor = c.one_processor;
  command.own_process_tree = c.own_process_tree;
  const ChildOutput output = run_piped(command);
  EXPECT_EQ(output.code, 0) << output.err;
  EXPECT_EQ(output.out, processor_list(c.one_processor ? std::vector<unsigned>{ours.front()} : ours) + "\n");
  EXPECT_EQ(allowed_processors(), ours) << "the spawning thread's own affinity is back";
}

// Without the flag the child may run wherever this process may: the control case. With a
// tree of its own the child is started suspended for the job as well, and must still be
// resumed.
INSTANTIATE_TEST_SUITE_P(Cases, ProcessAffinity,
                         ::testing::Values(AffinityCase{"affinity", false, false},
                                           AffinityCase{"affinity", true, false},
                                           AffinityCase{"affinity", true, true},
                                           AffinityCase{"affinity-child", false, false},
                                           AffinityCase{"affinity-child", true, false},
                                           AffinityCase{"affinity-child", true, true}));

TEST(ProcessAffinity, AFailedSpawnLeavesTheThreadsAffinityAlone) {
  const std::vector<unsigned> ours = allowed_processors();
  Command command("skorrel-no-such-program-anywhere");
  command.one_processor = true;
  EXPECT_THROW(Child::spawn(command), OsError);
  EXPECT_EQ(allowed_processors(), ours);
}

}  // namespace
}  // namespace skorrel::platform
