#pragma once
// Test tables for the synthetic executable that the runner's end-to-end tests run. Each
// table registers under a name; the executable runs the table named by SYNTH_TABLE.

#include <span>
#include <string_view>

#include "runner/test_descriptor.h"

namespace skorrel::testing {

struct TableRegistrar {
  TableRegistrar(std::string_view name, std::span<const TestDescriptor> table);
};

std::span<const TestDescriptor> find_table(std::string_view name);

// A test entry of the given kind running `fn`.
constexpr TestDescriptor test_entry(std::string_view name, TestFn fn, TestKind kind = TestKind::unit) {
  TestDescriptor desc;
  desc.name = name;
  desc.run = fn;
  desc.kind = kind;
  desc.source_path = "unittests/runner/synthetic";
  desc.start_line = 1;
  desc.start_col = 1;
  desc.end_line = 1;
  desc.end_col = 1 + name.size();
  return desc;
}

}  // namespace skorrel::testing
