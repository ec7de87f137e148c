// Tests platform/terminfo_expand.cpp against the system's terminfo library: every numeric
// capability of real descriptions expands to the bytes the library's tiparm gives, less the
// delays ("$<2>") that the library leaves for tputs to wait out.

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <optional>
#include <regex>
#include <string>

#include "platform/terminal_info.h"

// term.h defines every capability name as a macro, so it comes last.
#include <term.h>

namespace skorrel::platform {
namespace {

std::string without_delays(const char* text) {
  static const std::regex DELAY(R"(\$<[0-9]*\.?[0-9]*[*/]*>)");
  return std::regex_replace(text, DELAY, "");
}

class TerminfoLibrary : public ::testing::TestWithParam<const char*> {};

TEST_P(TerminfoLibrary, EveryNumericCapabilityExpandsAsTheLibraryDoes) {
  const std::optional<TerminfoDescription> description = load_terminfo(GetParam());
  if (!description) GTEST_SKIP() << "no compiled description for " << GetParam();
  using Params = std::array<int, 9>;
  const std::array<Params, 5> param_sets = {
      Params{}, Params{1, 2, 3, 4, 5, 6, 7, 8, 9}, Params{1, 0, 1, 0, 1, 0, 1, 0, 1},
      Params{200, 15, 80, 24, 9, 0, 1, 1, 0}, Params{-3, 255, 65'536, 12, 7, 3, 0, 0, 1}};
  // The library's termcap habit: a string that names no parameter finds them stacked
  // (u6, a pattern for reading the terminal's answer, is one). Not terminfo: ours reads
  // such a string's parameters as 0 from the empty stack.
  static const std::regex NAMES_A_PARAMETER("%p[1-9]");
  static const std::regex PRINTS("%:?[-#. 0-9]*[doxXc]");
  static const std::regex TAKES_A_STRING("%:?[-#. 0-9]*[sl]");
  int compared = 0;
  for (const auto& [name, format] : description->strings) {
    if (!std::regex_search(format, NAMES_A_PARAMETER) && std::regex_search(format, PRINTS)) continue;
    for (const Params& p : param_sets) {
      const std::optional<std::string> ours = expand_terminfo(format, p);
      // Ours refuses only strings that take a string parameter; the library would read a
      // number as a pointer there.
      if (!ours) {
        EXPECT_TRUE(std::regex_search(format, TAKES_A_STRING)) << name << " = " << format;
        continue;
      }
      const char* library = tiparm(format.c_str(), p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8]);
      ASSERT_NE(library, nullptr) << name;
      EXPECT_EQ(*ours, without_delays(library)) << name << " = " << format << " with " << p[0] << "," << p[1];
      ++compared;
    }
  }
  EXPECT_GT(compared, 0);
}

INSTANTIATE_TEST_SUITE_P(Terminals, TerminfoLibrary,
                         ::testing::Values("vt100", "vt220", "xterm", "xterm-256color", "linux", "screen"),
                         [](const auto& info) {
                           std::string name = info.param;
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace skorrel::platform
