// Tables for the execution tests: outcomes, should-panic forms, ignored tests, reports.

#include <array>
#include <string>

#include "failure/capture.h"
#include "failure/panic.h"
#include "unittests/runner/synthetic/synthetic_tables.h"

namespace skorrel::testing {
namespace {

int passes() {
  print_out("hello from a passing test\n");
  return 0;
}

// The operands differ, so the check fails on every run; the line printed first gives the failure
// some captured output.
int fails_equality() {
  print_out("before the check\n");
  assert_eq(0, 1, "m");
  return 0;
}

// The text contains "expected text" but not "other"; the should-panic entries that look for those
// two pieces depend on this wording.
int panics_with_text() { panic("boom: the expected text"); }

int panics_with_other() { panic_with_other("int"); }

int returns_status() { return 3; }

int throws_foreign() { throw std::runtime_error("plain exception"); }

int long_message() { panic(std::string(600, 'x')); }

// A panic inside a function that may not throw cannot unwind: the process aborts.
void stop_without_unwinding() noexcept { panic("cannot unwind"); }

// The print has to come first, since nothing after the abort runs; the return only satisfies the
// signature.
int aborts() {
  print_out("captured before the abort\n");
  stop_without_unwinding();
  return 0;
}

// Works on its own copy of the descriptor, so calls can be nested around test_entry inside a
// table.
TestDescriptor with_should_panic(TestDescriptor desc, ShouldPanic should_panic) {
  desc.should_panic = should_panic;
  return desc;
}

// With nullopt the test is ignored without a reason. The message is a view, so its text must
// outlive the table, as string literals do.
TestDescriptor ignored(TestDescriptor desc, std::optional<std::string_view> message) {
  desc.ignore = true;
  desc.ignore_message = message;
  return desc;
}

const std::array OUTCOMES = {
    test_entry("a_passes", passes),
    test_entry("b_fails", fails_equality),
    ignored(test_entry("c_ignored", passes), std::nullopt),
    ignored(test_entry("d_ignored_with_message", passes), "not today"),
    test_entry("e_status", returns_status),
    test_entry("f_foreign", throws_foreign),
};
// Registration happens during static initialisation, before main looks a table up. The array
// stands above its registrar because objects in one source file are initialised in order.
const TableRegistrar outcomes("outcomes", OUTCOMES);

// Covers a panic with any text accepted, a matching text, a text that does not match, no panic,
// and a panic raised through panic_with_other.
const std::array SHOULD_PANIC = {
    with_should_panic(test_entry("a_expected_any", panics_with_text), ShouldPanic::yes()),
    with_should_panic(test_entry("b_expected_text", panics_with_text), ShouldPanic::with_message("expected text")),
    with_should_panic(test_entry("c_wrong_text", panics_with_text), ShouldPanic::with_message("other")),
    with_should_panic(test_entry("d_no_panic", passes), ShouldPanic::yes()),
    with_should_panic(test_entry("e_non_text", panics_with_other), ShouldPanic::with_message("x")),
};
const TableRegistrar should_panic("should_panic", SHOULD_PANIC);

const std::array SINGLE_PASS = {test_entry("only_test", passes)};
const TableRegistrar single_pass("single_pass", SINGLE_PASS);

const std::array SINGLE_FAIL = {test_entry("only_test", fails_equality)};
const TableRegistrar single_fail("single_fail", SINGLE_FAIL);

const std::array TWO_FAILURES = {test_entry("first_fails", fails_equality), test_entry("second_fails", fails_equality)};
const TableRegistrar two_failures("two_failures", TWO_FAILURES);

const std::array LONG_MESSAGE = {test_entry("long_message", long_message)};
const TableRegistrar long_message_table("long_message", LONG_MESSAGE);

// An abort ends the whole process, so other tests placed in this table could be lost with it.
const std::array CANNOT_UNWIND = {test_entry("aborts", aborts)};
const TableRegistrar cannot_unwind("cannot_unwind", CANNOT_UNWIND);

}  // namespace
}  // namespace skorrel::testing
