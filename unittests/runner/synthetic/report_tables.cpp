// Tables for the end-to-end tests of the JSON and JUnit reports.

#include <array>

#include "failure/capture.h"
#include "failure/panic.h"
#include "runner/bench.h"
#include "unittests/runner/synthetic/synthetic_tables.h"

namespace skorrel::testing {
namespace {

// Everything one of the two formats has to escape.
constexpr std::string_view HOSTILE_OUTPUT = "quote \" backslash \\ tab \t esc \x1B\nsplit ]]> and <? end\n";

int passes() {
  print_out("hello from a passing test\n");
  return 0;
}

int prints_hostile() {
  print_out(HOSTILE_OUTPUT);
  return 0;
}

int fails_hostile() {
  print_out(HOSTILE_OUTPUT);
  panic("broke \"here\"");
}

void copies(Bencher& bencher) {
  bencher.set_bytes(64);
  bencher.iter([] {
    std::array<char, 64> from{};
    std::array<char, 64> to{};
    to = from;
  });
}

constexpr TestDescriptor expecting_panic(TestDescriptor desc) {
  desc.should_panic = ShouldPanic::yes();
  return desc;
}

constexpr TestDescriptor ignored_with(TestDescriptor desc, std::string_view message) {
  desc.ignore = true;
  desc.ignore_message = message;
  return desc;
}

constexpr TestDescriptor bench_entry(std::string_view name, BenchFn fn) {
  TestDescriptor desc = test_entry(name, nullptr);
  desc.bench = fn;
  return desc;
}

// A pass, a failure by panic, a failure with a message (a should-panic test that did not
// panic), both with hostile output, and an ignored test whose message holds a quote.
const std::array REPORT_MIX = {
    test_entry("a_passes", passes, TestKind::integration),
    expecting_panic(test_entry("b_no_panic", prints_hostile, TestKind::unit)),
    test_entry("c_fails", fails_hostile, TestKind::unit),
    ignored_with(test_entry("d_ignored", passes, TestKind::doc), "not \"today\""),
};
const TableRegistrar report_mix("report_mix", REPORT_MIX);

const std::array REPORT_BENCH = {
    bench_entry("bench::copies", copies),
    test_entry("plain", passes),
};
const TableRegistrar report_bench("report_bench", REPORT_BENCH);

}  // namespace
}  // namespace skorrel::testing
