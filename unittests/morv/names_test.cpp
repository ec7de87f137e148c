/*
 * Checks which agent names are accepted, what random ids look like and which file names count as
 * messages. A table of names goes through agent_name_problem, where an empty optional means the
 * name is accepted. The generators are called many times in a row, so that repeats or names out of
 * order would show.
 */
#include "morv/names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace morv {
namespace {

struct NameCase {
  std::string name;
  bool valid;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// NameCase. PrintToString quotes and escapes the name, which keeps the cases with a NUL or a line
// feed readable.
void PrintTo(const NameCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.name); }

class AgentNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(AgentNameTest, AcceptsOnlySafePathComponents) {
  const NameCase& param = GetParam();
  EXPECT_EQ(!agent_name_problem(param.name).has_value(), param.valid) << param.name;
}

// The length limit lies between 128 and 129 characters. The NUL case passes its length, 5, since a
// plain literal would end at the NUL and test "nul" instead. Reserved device names are refused in
// either case and with an extension ("Con.txt"), but not as a mere prefix ("console").
INSTANTIATE_TEST_SUITE_P(
    Table, AgentNameTest,
    ::testing::Values(NameCase{"skorrel_123_456", true}, NameCase{"a", true},
                      NameCase{"A-b.c_9", true}, NameCase{"a.b", true}, NameCase{".hidden", true},
                      NameCase{std::string(128, 'x'), true}, NameCase{std::string(129, 'x'), false},
                      NameCase{"", false}, NameCase{".", false}, NameCase{"..", false},
                      NameCase{"a/b", false}, NameCase{"a\\b", false}, NameCase{"/abs", false},
                      NameCase{"with space", false}, NameCase{"colon:", false},
                      NameCase{std::string("nul\0x", 5), false}, NameCase{"caf\xC3\xA9", false},
                      NameCase{"line\nfeed", false}, NameCase{"...", false},
                      NameCase{"trailing.", false}, NameCase{"nul", false},
                      NameCase{"Con.txt", false}, NameCase{"com1", false},
                      NameCase{"lpt9.x", false}, NameCase{"com0", true}, NameCase{"console", true},
                      NameCase{"nullish", true}),
    [](const ::testing::TestParamInfo<NameCase>& info) {
      // Test names may hold only letters, digits and underscores and must be unique, so the index
      // stands in for the name: the 129-character case becomes "invalid_6".
      return std::string(info.param.valid ? "valid_" : "invalid_") + std::to_string(info.index);
    });

TEST(RandomHexIdTest, IsThirtyTwoLowercaseHexDigitsAndDiffers) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    const std::string id = random_hex_id();
    ASSERT_EQ(id.size(), 32u);
    EXPECT_TRUE(std::all_of(id.begin(), id.end(), [](char c) {
      return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    })) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 100u);
}

TEST(MessageNameTest, NamesAreUniqueMessagesSortingInOrderOfMaking) {
  std::vector<std::string> names;
  for (int i = 0; i < 200; ++i) names.push_back(new_message_name());
  std::vector<std::string> sorted = names;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, names);
  // Sorting would not show duplicates, as equal names may stand side by side in a sorted list; the
  // set drops them and comes out smaller.
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
  for (const std::string& name : names) EXPECT_TRUE(is_message_name(name)) << name;
}

TEST(MessageNameTest, ClaimersIgnoreEverythingButMessages) {
  EXPECT_TRUE(is_message_name("0001_ab_00000001.msg"));
  EXPECT_FALSE(is_message_name(".msg"));
  EXPECT_FALSE(is_message_name(".partial.msg"));
  EXPECT_FALSE(is_message_name("0001.msg.0123abcd.tmp"));
  EXPECT_FALSE(is_message_name("0001.msg.claimant"));
  EXPECT_FALSE(is_message_name(""));
}

}  // namespace
}  // namespace morv
