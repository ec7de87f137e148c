/*
 * Puts byte strings into a real environment variable and checks how lookup_env sorts them into
 * present, not_unicode or absent. The same variable is read through env_text, which must give the
 * value when it is present and nothing otherwise. A ScopedEnv sets or clears the variable first
 * and has to stay alive while the lookups run.
 */
#include "platform/environment.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "unittests/support/scoped_env.h"

namespace skorrel::platform {
namespace {

using State = EnvLookup::State;
using skorrel::testing::ScopedEnv;

constexpr const char* VARIABLE = "SKORREL_PLATFORM_TEST_VALUE";

struct ValueCase {
  // Becomes part of the test's name, so it must be unique and hold just letters, digits and
  // underscores.
  const char* label;
  std::string bytes;
  State expected;
};

// GoogleTest finds this by argument lookup and prints the label in place of the raw, possibly
// malformed bytes.
void PrintTo(const ValueCase& c, std::ostream* out) { *out << c.label; }

class EnvValue : public ::testing::TestWithParam<ValueCase> {};

TEST_P(EnvValue, ClassifiesBytes) {
  const ValueCase& c = GetParam();
  ScopedEnv env(VARIABLE, c.bytes);
  const EnvLookup lookup = lookup_env(VARIABLE);
  EXPECT_EQ(lookup.state, c.expected);
  if (c.expected == State::present) {
    EXPECT_EQ(lookup.value, c.bytes);
    EXPECT_EQ(env_text(VARIABLE), c.bytes);
  } else {
    // Rejected bytes must not reach the caller through `value`, even though the state already
    // tells of them.
    EXPECT_TRUE(lookup.value.empty());
    EXPECT_EQ(env_text(VARIABLE), std::nullopt);
  }
}

// The cases sit on both sides of the limits of UTF-8: the code points next to the surrogate range
// pass while surrogates fail, and the highest code point passes while the one above fails.
// Overlong forms spend more bytes than their value needs and are refused as well.
INSTANTIATE_TEST_SUITE_P(
    Utf8, EnvValue,
    ::testing::Values(
        ValueCase{"empty", "", State::present},
        ValueCase{"ascii", "/home/agent=x", State::present},
        ValueCase{"two_byte", "\xC3\xA9", State::present},
        ValueCase{"three_byte", "\xE2\x82\xAC", State::present},
        ValueCase{"four_byte", "\xF0\x90\x8D\x88", State::present},
        ValueCase{"last_before_surrogates", "\xED\x9F\xBF", State::present},
        ValueCase{"first_after_surrogates", "\xEE\x80\x80", State::present},
        ValueCase{"max_code_point", "\xF4\x8F\xBF\xBF", State::present},
        ValueCase{"overlong_nul", std::string("\xC0\x80"), State::not_unicode},
        ValueCase{"overlong_two_byte", "\xC1\xBF", State::not_unicode},
        ValueCase{"overlong_three_byte", "\xE0\x9F\xBF", State::not_unicode},
        ValueCase{"overlong_four_byte", "\xF0\x8F\xBF\xBF", State::not_unicode},
        ValueCase{"high_surrogate", "\xED\xA0\x80", State::not_unicode},
        ValueCase{"low_surrogate", "\xED\xBF\xBF", State::not_unicode},
        ValueCase{"above_max", "\xF4\x90\x80\x80", State::not_unicode},
        ValueCase{"lead_f5", "\xF5\x80\x80\x80", State::not_unicode},
        ValueCase{"byte_ff", "ok\xFF", State::not_unicode},
        ValueCase{"lone_continuation", "\x80", State::not_unicode},
        ValueCase{"truncated_at_end", "abc\xE2\x82", State::not_unicode},
        ValueCase{"ascii_in_sequence", "\xC3\x41", State::not_unicode},
        ValueCase{"bad_last_continuation", "\xF0\x90\x8D\x41", State::not_unicode}),
    [](const ::testing::TestParamInfo<ValueCase>& info) { return std::string(info.param.label); });

TEST(Env, AbsentVariable) {
  ScopedEnv env(VARIABLE, std::nullopt);
  EXPECT_EQ(lookup_env(VARIABLE).state, State::absent);
  EXPECT_EQ(env_text(VARIABLE), std::nullopt);
}

TEST(Env, NamesThatCannotExistAreAbsent) {
  // "A=B" must not find A with a value starting with "B=".
  ScopedEnv env(VARIABLE, "B=value");
  const std::string with_equals = std::string(VARIABLE) + "=B";
  // Handed on as a C string, this name would end at the NUL and wrongly find the variable that is
  // set.
  const std::string with_nul = std::string(VARIABLE) + std::string(1, '\0') + "x";
  for (const std::string& name : {std::string(), with_equals, with_nul}) {
    EXPECT_EQ(lookup_env(name).state, State::absent) << name;
  }
}

}  // namespace
}  // namespace skorrel::platform
