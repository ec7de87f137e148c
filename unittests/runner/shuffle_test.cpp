#include "runner/shuffle.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace skorrel {
namespace {

using Names = std::vector<std::string>;

// Shuffles descriptors named `names` (which must outlive the call) and returns their names.
Names shuffled(const Names& names, std::uint64_t seed) {
  std::vector<TestDescriptor> tests;
  for (const std::string& name : names) {
    TestDescriptor desc;
    desc.name = name;
    tests.push_back(desc);
  }
  shuffle_tests(tests, seed);
  Names order;
  for (const TestDescriptor& desc : tests) order.emplace_back(desc.name);
  return order;
}

const Names EIGHT = {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel"};
const Names SEVEN(EIGHT.begin(), EIGHT.begin() + 7);

struct ShuffleCase {
  std::string label;
  Names names;
  std::uint64_t seed;
  Names expected;
};

class ShuffleOrder : public ::testing::TestWithParam<ShuffleCase> {};

// The expected orders come from this Python, with `sip` the small SipHash implementation
// quoted in siphash_test.cpp:
//
//   def u64(x): return x.to_bytes(8, 'little')
//   def shuffle(names, seed):
//       extra = sip(1, 3, 0, 0, u64(len(names)) +
//                   b''.join(u64(2) + n.encode() + b'\xff' + u64(0) for n in names))
//       names, state = list(names), seed
//       for i in range(len(names)):
//           state = sip(1, 3, 0, 0, u64(state) + u64(extra))
//           j = i + state % (len(names) - i)
//           names[i], names[j] = names[j], names[i]
//       return names
TEST_P(ShuffleOrder, MatchesTheReferencePermutation) {
  const ShuffleCase& c = GetParam();
  EXPECT_EQ(shuffled(c.names, c.seed), c.expected);
  EXPECT_EQ(shuffled(c.names, c.seed), c.expected) << "a second shuffle with the same seed differs";
}

INSTANTIATE_TEST_SUITE_P(
    Seeds, ShuffleOrder,
    ::testing::Values(
        ShuffleCase{"eight_seed_42", EIGHT, 42,
                    {"bravo", "foxtrot", "echo", "delta", "alpha", "golf", "hotel", "charlie"}},
        ShuffleCase{"eight_seed_0", EIGHT, 0,
                    {"echo", "foxtrot", "bravo", "delta", "hotel", "alpha", "charlie", "golf"}},
        ShuffleCase{"eight_seed_max", EIGHT,
                    std::numeric_limits<std::uint64_t>::max(),
                    {"foxtrot", "alpha", "hotel", "echo", "charlie", "golf", "bravo", "delta"}},
        // One name fewer changes the names hash, so the whole order changes, not just one slot.
        ShuffleCase{"seven_seed_42", SEVEN, 42, {"foxtrot", "golf", "delta", "alpha", "charlie", "bravo", "echo"}},
        ShuffleCase{"two_seed_42", {"a", "b"}, 42, {"b", "a"}},
        ShuffleCase{"two_seed_43", {"a", "b"}, 43, {"a", "b"}},
        // The same bytes split differently between names hash differently.
        ShuffleCase{"split_ab_c", {"ab", "c"}, 1, {"ab", "c"}},
        ShuffleCase{"split_a_bc", {"a", "bc"}, 1, {"bc", "a"}},
        ShuffleCase{"one_name", {"only"}, 42, {"only"}},
        ShuffleCase{"no_names", {}, 42, {}}),
    [](const ::testing::TestParamInfo<ShuffleCase>& info) { return info.param.label; });

}  // namespace
}  // namespace skorrel
