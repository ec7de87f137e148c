// Tests platform/environment_win32.cpp.

#include <windows.h>

#include <gtest/gtest.h>

#include "platform/environment.h"

namespace skorrel::platform {
namespace {

using State = EnvLookup::State;

// Sets one variable through the wide API and removes it again.
class WideVariable {
 public:
  // A null value removes the variable, whereas an empty string sets it to an empty value; the
  // tests rely on that difference.
  explicit WideVariable(const wchar_t* value) { ::SetEnvironmentVariableW(NAME, value); }
  // A copy's destructor would remove the variable while the other object still needs it.
  WideVariable(const WideVariable&) = delete;
  WideVariable& operator=(const WideVariable&) = delete;
  ~WideVariable() { ::SetEnvironmentVariableW(NAME, nullptr); }
  static constexpr const wchar_t* NAME = L"SKORREL_PLATFORM_WIN32_VALUE";
};

TEST(EnvWin32, ValuesAreReadAsUtf8) {
  WideVariable set(L"caf\u00e9 \U0001f600");
  const EnvLookup lookup = lookup_env("SKORREL_PLATFORM_WIN32_VALUE");
  EXPECT_EQ(lookup.state, State::present);
  // The emoji is a surrogate pair in the wide value and has to come out as one four-byte sequence,
  // not as two encoded halves.
  EXPECT_EQ(lookup.value, "caf\xc3\xa9 \xf0\x9f\x98\x80");
}

TEST(EnvWin32, NamesIgnoreCase) {
  WideVariable set(L"x");
  EXPECT_EQ(env_text("skorrel_platform_win32_value"), std::optional<std::string>("x"));
}

TEST(EnvWin32, EmptyIsPresentAndUnsetIsAbsent) {
  {
    WideVariable set(L"");
    // GetEnvironmentVariableW returns 0 for an empty value as well as for a missing variable, so
    // the two are told apart by the last error.
    EXPECT_EQ(lookup_env("SKORREL_PLATFORM_WIN32_VALUE").state, State::present);
  }
  EXPECT_EQ(lookup_env("SKORREL_PLATFORM_WIN32_VALUE").state, State::absent);
  // Windows keeps the current directory of a drive under names like this one; such a name is
  // expected to read as absent.
  EXPECT_EQ(lookup_env("=C:").state, State::absent);
}

// Longer than the first buffer; 32767 characters is the system's limit.
TEST(EnvWin32, LongValuesAreReadWhole) {
  // ASCII letters take one byte in UTF-8, so the expected narrow string has the same length.
  const std::wstring value(32000, L'v');
  WideVariable set(value.c_str());
  EXPECT_EQ(env_text("SKORREL_PLATFORM_WIN32_VALUE"), std::optional<std::string>(std::string(32000, 'v')));
}

class UnpairedSurrogate : public ::testing::TestWithParam<const wchar_t*> {};

TEST_P(UnpairedSurrogate, IsNotUnicode) {
  WideVariable set(GetParam());
  const EnvLookup lookup = lookup_env("SKORREL_PLATFORM_WIN32_VALUE");
  EXPECT_EQ(lookup.state, State::not_unicode);
  EXPECT_TRUE(lookup.value.empty());
  EXPECT_EQ(env_text("SKORREL_PLATFORM_WIN32_VALUE"), std::nullopt);
}

// A high half at the end, a low half at the start, two high halves in a row, and a pair in the
// wrong order.
INSTANTIATE_TEST_SUITE_P(Values, UnpairedSurrogate,
                         ::testing::Values(L"ok\xD800", L"\xDC00ok", L"a\xD800\xD800", L"\xDFFF\xD800"));

}  // namespace
}  // namespace skorrel::platform
