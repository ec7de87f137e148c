// Tests platform/terminfo_expand.cpp, the expansion of terminfo strings used on every system:
// what real descriptions hold, the inputs that once crashed the terminfo library or our
// guard in front of it, and the delays that must never reach the terminal.

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/terminal_info.h"

namespace skorrel::platform {
namespace {

struct ExpandCase {
  const char* name;
  std::string format;
  std::vector<int> params;
  std::optional<std::string> expanded;
};

void PrintTo(const ExpandCase& c, std::ostream* out) { *out << c.name; }

class TerminfoExpand : public ::testing::TestWithParam<ExpandCase> {};

TEST_P(TerminfoExpand, GivesTheBytesForTheTerminal) {
  EXPECT_EQ(expand_terminfo(GetParam().format, GetParam().params), GetParam().expanded) << GetParam().format;
}

std::string name_of(const ::testing::TestParamInfo<ExpandCase>& info) { return info.param.name; }

std::string repeated(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

const std::string XTERM_256_SETAF = "\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m";
const std::string VT100_SGR =
    "\x1b[0%?%p1%p6%|%t;1%;%?%p2%t;4%;%?%p1%p3%|%t;7%;%?%p4%t;5%;m%?%p9%t\x0e%e\x0f%;$<2>";

INSTANTIATE_TEST_SUITE_P(
    Language, TerminfoExpand,
    ::testing::Values(
        ExpandCase{"plain", "\x1b[m", {}, "\x1b[m"}, ExpandCase{"one_number", "\x1b[3%p1%dm", {5}, "\x1b[35m"},
        ExpandCase{"missing_is_zero", "%p1%d;%p2%d", {7}, "7;0"},
        ExpandCase{"ninth", "%p9%d", {1, 2, 3, 4, 5, 6, 7, 8, 9}, "9"},
        ExpandCase{"arithmetic", "%p1%{8}%-%d", {11}, "3"}, ExpandCase{"division", "%p1%{2}%/%d", {7}, "3"},
        ExpandCase{"percent", "100%%", {}, "100%"}, ExpandCase{"percent_then_s", "%%s", {}, "%s"},
        ExpandCase{"xterm_256_dark", XTERM_256_SETAF, {1}, "\x1b[31m"},
        ExpandCase{"xterm_256_bright", XTERM_256_SETAF, {9}, "\x1b[91m"},
        ExpandCase{"xterm_256_indexed", XTERM_256_SETAF, {200}, "\x1b[38;5;200m"},
        ExpandCase{"direct_colour", "%p1%{65536}%/%d:%p1%{256}%/%{255}%&%d", {0xffffff}, "255:255"},
        ExpandCase{"nested_branch_skipped", "%{0}%t%?%{1}%t1%;2%;3", {}, "3"},
        ExpandCase{"increment", "%i%p1%d;%p2%d", {0, 9}, "1;10"},
        ExpandCase{"printf_forms", "%p1%03d|%p1%:-3d|%p1%x%p1%X%p1%o|%p1%#x", {255}, "255|255|ffFF377|0xff"},
        ExpandCase{"hex_of_negative", "%p1%x", {-1}, "ffffffff"},
        ExpandCase{"character", "%p1%c%'B'%c", {65}, "AB"},
        // A NUL would end the string for whoever writes it.
        ExpandCase{"character_zero", "%p1%c", {0}, "\200"},
        ExpandCase{"variables", "%p1%Pa%ga%ga%+%d:%{5}%PZ%gZ%d", {4}, "8:5"},
        ExpandCase{"constant_wraps", "%{4294967295}%d", {}, "-1"},
        ExpandCase{"empty_stack_pops_zero", "%/%m%d", {}, "0"},
        // The library's stack holds twenty values; what goes beyond is dropped.
        ExpandCase{"stack_holds_twenty", repeated("%{1}", 20) + "%{2}%d", {}, "1"},
        ExpandCase{"unknown_operator_ignored", "a%zb%", {}, "ab"}),
    name_of);

// Inputs that ended the process in the terminfo library or in our guard in front of it.
const std::string OVERFLOWED = "%{2147483647}%{1}%+";  // wraps to INT_MIN
const std::string MINUS_ONE = "%{0}%{1}%-";

INSTANTIATE_TEST_SUITE_P(
    Traps, TerminfoExpand,
    ::testing::Values(
        // The smallest int over -1 overflows: it wraps, like the rest of the arithmetic.
        ExpandCase{"int_min_over_minus_one", "%p1%p2%/%d", {INT_MIN, -1}, "-2147483648"},
        ExpandCase{"int_min_modulo_minus_one", "%p1%p2%m%d", {INT_MIN, -1}, "0"},
        ExpandCase{"constants_over_minus_one", OVERFLOWED + MINUS_ONE + "%/%d", {}, "-2147483648"},
        ExpandCase{"width_before_operator", "%p1%p2%5/%d", {INT_MIN, -1}, "-2147483648"},
        ExpandCase{"division_by_zero", "%p1%{0}%/%d%p1%{0}%m%d", {INT_MIN}, "00"},
        // Widths past 10000 are dropped, as by the library, rather than padded out.
        ExpandCase{"huge_width", "%p1%20000d", {5}, "5"},
        // A capability string ends at its first NUL.
        ExpandCase{"parameter_named_after_nul", std::string("%p1%d\0%p2%d", 11), {1, 2}, "1"},
        ExpandCase{"string_after_nul", std::string("%p1%d\0%s", 8), {7}, "7"},
        // A string parameter cannot be given as a number: refused, taken or not.
        ExpandCase{"string", "%p1%s", {1}, std::nullopt}, ExpandCase{"strlen", "%p1%l%d", {1}, std::nullopt},
        ExpandCase{"formatted_string", "%p1%:-10s", {1}, std::nullopt},
        ExpandCase{"strlen_after_colons", "%p1%:-:-l%d", {1}, std::nullopt},
        ExpandCase{"string_in_a_branch_not_taken", "%?%p1%t%p2%s%;", {0}, std::nullopt},
        // %p takes the next character whatever it is, so "%p%" leaves "%s".
        ExpandCase{"parameter_takes_a_percent", "%p2%p%%s", {1}, std::nullopt},
        ExpandCase{"quoted_percent_then_s", "%'%'%ds", {}, "37s"},
        ExpandCase{"constant_then_s", "%{12}s", {}, "s"}),
    name_of);

// Delays ask whoever writes the string to wait; the terminal must never see them.
INSTANTIATE_TEST_SUITE_P(
    Delays, TerminfoExpand,
    ::testing::Values(ExpandCase{"vt100_sgr0", "\x1b[m\x0f$<2>", {}, "\x1b[m\x0f"},
                      ExpandCase{"vt100_sgr_all_off", VT100_SGR, {}, "\x1b[0m\x0f"},
                      ExpandCase{"mandatory", "a$<5/>b", {}, "ab"},
                      ExpandCase{"per_line_fraction", "$<1.5*>x", {}, "x"},
                      ExpandCase{"fraction_alone", "x$<.5>", {}, "x"},
                      ExpandCase{"both_marks", "$<20*/>x$<3>", {}, "x"},
                      ExpandCase{"from_parameters", "%p1%d$<%p2%d>", {3, 5}, "3"},
                      ExpandCase{"not_delays", "$<x>$<>$<2x>$5$<2", {}, "$<x>$<>$<2x>$5$<2"}),
    name_of);

}  // namespace
}  // namespace skorrel::platform
