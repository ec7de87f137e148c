/*
 * Tests two checks made on a terminfo string without expanding it for output.
 * terminfo_division_may_trap follows the string with its parameters, through stack, variables and
 * branches, and tells whether a division or remainder of INT_MIN by -1 can be reached.
 * terminfo_reads_string needs only the format and tells whether a conversion takes a string, in
 * whatever branch it stands. Each has a table of named cases that one parameterized test runs
 * through.
 */
#include "platform/detail/terminfo_guard.h"

#include <gtest/gtest.h>

#include <climits>
#include <ostream>
#include <string>
#include <vector>

namespace skorrel::platform::detail {
namespace {

struct DivisionCase {
  const char* name;
  std::string format;
  std::vector<int> params;
  // True also when the operands or a condition cannot be known beforehand; a zero divisor alone
  // does not make it true.
  bool may_trap;
};

// GoogleTest finds this overload by argument-dependent lookup and shows the case's name instead of
// the bytes of the struct.
void PrintTo(const DivisionCase& c, std::ostream* out) { *out << c.name; }

class TerminfoDivision : public ::testing::TestWithParam<DivisionCase> {};

TEST_P(TerminfoDivision, FollowsTheExpansionToEveryDivision) {
  EXPECT_EQ(terminfo_division_may_trap(GetParam().format, GetParam().params), GetParam().may_trap)
      << GetParam().format;
}

// The quotient that traps: the smallest int over -1.
const std::string OVERFLOWED = "%{2147483647}%{1}%+";  // wraps to INT_MIN
// The top of the stack is the right operand: 0 is pushed, then 1, and %- leaves 0 - 1.
const std::string MINUS_ONE = "%{0}%{1}%-";

// In "increment", %i adds one to both parameters: INT_MAX wraps to INT_MIN and -2 becomes -1, so
// the division traps. In "zero_divisor_gives_zero", INT_MIN / 0 gives 0, then 0 - 1 gives -1, and
// -1 / INT_MIN is harmless. "static_condition" expects true although 5 / 3 cannot trap, since the
// condition itself is unknown. In "nested_branch_skipped" the first %; closes only the inner
// conditional, so the division still belongs to the branch not taken.
INSTANTIATE_TEST_SUITE_P(
    Formats, TerminfoDivision,
    ::testing::Values(
        DivisionCase{"plain_colour", "\x1b[3%p1%dm", {1}, false},
        DivisionCase{"xterm_256_setaf", "\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m", {200},
                     false},
        DivisionCase{"direct_colour", "%p1%{65536}%/%d:%p1%{256}%/%{255}%&%d", {0xffffff}, false},
        DivisionCase{"parameters_divide", "%p1%p2%/%d", {INT_MIN, -1}, true},
        DivisionCase{"parameters_modulo", "%p1%p2%m%d", {INT_MIN, -1}, true},
        DivisionCase{"other_divisor", "%p1%p2%/%d", {INT_MIN, 1}, false},
        DivisionCase{"other_dividend", "%p1%p2%/%d", {5, -1}, false},
        DivisionCase{"zero_divisor_gives_zero", "%p1%{0}%/%{1}%-%p2%/", {INT_MIN, INT_MIN}, false},
        DivisionCase{"constants_alone", OVERFLOWED + MINUS_ONE + "%/%d", {}, true},
        DivisionCase{"constant_wraps", "%{2147483648}" + MINUS_ONE + "%/", {}, true},
        DivisionCase{"width_before_operator", "%p1%p2%5/", {INT_MIN, -1}, true},
        DivisionCase{"literal_percent", "%p1%p2%%/", {INT_MIN, -1}, false},
        DivisionCase{"increment", "%i%p1%p2%/", {INT_MAX, -2}, true},
        DivisionCase{"branch_not_taken", "%p1%t" + OVERFLOWED + MINUS_ONE + "%/%;", {0}, false},
        DivisionCase{"branch_taken", "%p1%t" + OVERFLOWED + MINUS_ONE + "%/%;", {1}, true},
        DivisionCase{"else_skipped", "%p1%t1%e%p2%p3%/%d%;", {1, INT_MIN, -1}, false},
        DivisionCase{"else_taken", "%p1%t1%e%p2%p3%/%d%;", {0, INT_MIN, -1}, true},
        DivisionCase{"nested_branch_skipped", "%{0}%t%?%{1}%t1%;%p1%p2%/%;", {INT_MIN, -1}, false},
        DivisionCase{"dynamic_variable", MINUS_ONE + "%Pa%p1%ga%/", {INT_MIN}, true},
        DivisionCase{"dynamic_variable_safe", MINUS_ONE + "%Pa%p1%ga%/", {3}, false},
        // Static variables outlive one expansion: unknown, so any division by one may trap.
        DivisionCase{"static_divisor", "%p1%gA%/", {INT_MIN}, true},
        DivisionCase{"static_divisor_safe_dividend", "%p1%gA%/", {5}, false},
        DivisionCase{"static_condition", "%gA%t%p1%p2%/%;", {5, 3}, true},
        DivisionCase{"empty_stack_pops_zero", "%/%m%d", {}, false},
        // Naming no parameter, a string finds them on the stack, the first on top.
        DivisionCase{"implicit_parameters", "%pp2%m%d", {-1, INT_MIN}, true},
        DivisionCase{"implicit_parameters_zero", "%/%d", {0, 0}, false},
        // The library reads up to the first NUL: the %p2 after it names no parameter.
        DivisionCase{"parameter_named_after_nul", std::string("%m%m\0%p2", 8), {-1, INT_MIN}, true}),
    [](const ::testing::TestParamInfo<DivisionCase>& info) { return std::string(info.param.name); });

// Has no parameters, unlike DivisionCase: the answer depends on the format alone.
struct StringCase {
  const char* name;
  std::string format;
  bool reads_string;
};

void PrintTo(const StringCase& c, std::ostream* out) { *out << c.name; }

class TerminfoString : public ::testing::TestWithParam<StringCase> {};

TEST_P(TerminfoString, FindsEveryStringConversionAsTheLibraryReadsTheString) {
  EXPECT_EQ(terminfo_reads_string(GetParam().format), GetParam().reads_string) << GetParam().format;
}

// A percent sign inside a quoted constant is data, so in "quoted_percent" the s that follows is
// plain text. The length 8 in "string_after_nul" counts five bytes, the NUL and the two of %s,
// which must not be found.
INSTANTIATE_TEST_SUITE_P(
    Formats, TerminfoString,
    ::testing::Values(StringCase{"numbers_only", "\x1b[3%p1%dm", false}, StringCase{"string", "%p1%s", true},
                      StringCase{"strlen", "%p1%l%d", true}, StringCase{"formatted", "%p1%:-10s", true},
                      StringCase{"colons_among_flags", "%p1%:-:-l", true},
                      StringCase{"literal_percent_then_s", "%%s", false},
                      // %p takes the next character whatever it is, so "%p%" leaves "%s".
                      StringCase{"parameter_takes_a_percent", "%p2%p%%s", true},
                      StringCase{"quoted_percent", "%'%'s", false},
                      StringCase{"constant_then_s", "%{12}s", false},
                      StringCase{"string_in_a_branch", "%?%p1%t%p2%s%;", true},
                      StringCase{"string_after_nul", std::string("%p1%d\0%s", 8), false}),
    [](const ::testing::TestParamInfo<StringCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace skorrel::platform::detail
