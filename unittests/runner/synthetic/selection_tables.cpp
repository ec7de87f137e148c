// Tables for the listing and shuffle tests.

#include <array>

#include "unittests/runner/synthetic/synthetic_tables.h"

namespace skorrel::testing {
namespace {

int passes() { return 0; }

void measures_nothing(Bencher&) {}

constexpr TestDescriptor ignored(TestDescriptor desc, std::string_view message) {
  desc.ignore = true;
  desc.ignore_message = message;
  return desc;
}

constexpr TestDescriptor benchmark(std::string_view name) {
  TestDescriptor desc = test_entry(name, nullptr);
  desc.bench = measures_nothing;
  return desc;
}

// Two tests, one of them ignored, and a benchmark.
const std::array LISTING = {
    test_entry("alpha", passes),
    ignored(test_entry("beta", passes), "needs \"net\""),
    benchmark("gamma_bench"),
};
const TableRegistrar listing("selection_listing", LISTING);

// Enough tests for a shuffle to show.
const std::array SHUFFLE = {
    test_entry("alpha", passes), test_entry("bravo", passes), test_entry("charlie", passes),
    test_entry("delta", passes), test_entry("echo", passes),  test_entry("foxtrot", passes),
    test_entry("golf", passes),  test_entry("hotel", passes),
};
const TableRegistrar shuffle("selection_shuffle", SHUFFLE);

}  // namespace
}  // namespace skorrel::testing
