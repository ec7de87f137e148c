// A test executable over synthetic tables, for end-to-end tests of the runner.

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/arguments.h"
#include "platform/environment.h"
#include "runner/runner.h"
#include "unittests/runner/synthetic/synthetic_tables.h"

namespace skorrel::testing {
namespace {

// Built on first use, so registrars in other source files can call it whatever their
// initialisation order. The transparent comparator lets a string_view be looked up without making
// a string.
std::map<std::string, std::span<const TestDescriptor>, std::less<>>& registry() {
  static std::map<std::string, std::span<const TestDescriptor>, std::less<>> tables;
  return tables;
}

}  // namespace

TableRegistrar::TableRegistrar(std::string_view name, std::span<const TestDescriptor> table) {
  // Stores only the span, so the array must outlive the registry; a repeated name keeps the first
  // table.
  registry().emplace(std::string(name), table);
}

std::span<const TestDescriptor> find_table(std::string_view name) {
  auto found = registry().find(name);
  return found == registry().end() ? std::span<const TestDescriptor>() : found->second;
}

}  // namespace skorrel::testing

int main(int argc, char** argv) {
  const std::optional<std::string> name = skorrel::platform::env_text("SYNTH_TABLE");
  const auto table = skorrel::testing::find_table(name.value_or(""));
  // An unknown name and a table without tests both give an empty span; only the name "empty" may
  // go on with one.
  if (table.empty() && name.value_or("") != "empty") {
    std::fprintf(stderr, "synthetic: unknown SYNTH_TABLE\n");
    return 2;
  }
  skorrel::run_and_exit(skorrel::platform::process_arguments(argc, argv), table);
}
