// Our runner over a table of 10,000 trivial passing tests: what the runner itself costs per
// test, with nothing to do in the tests.

#include <array>
#include <cstddef>
#include <string_view>

#include "platform/arguments.h"
#include "runner/runner.h"

namespace {

constexpr std::size_t TEST_COUNT = 10'000;
constexpr std::string_view NAME_PREFIX = "trivial::t";
constexpr std::size_t NAME_LENGTH = NAME_PREFIX.size() + 4;

// "trivial::t0000" to "trivial::t9999", back to back; the table's names point into it.
constexpr std::array<char, TEST_COUNT * NAME_LENGTH> NAMES = [] {
  std::array<char, TEST_COUNT * NAME_LENGTH> chars{};
  for (std::size_t i = 0; i < TEST_COUNT; ++i) {
    char* name = chars.data() + i * NAME_LENGTH;
    for (std::size_t k = 0; k < NAME_PREFIX.size(); ++k) name[k] = NAME_PREFIX[k];
    std::size_t number = i;
    for (std::size_t k = NAME_LENGTH; k > NAME_PREFIX.size(); --k) {
      name[k - 1] = static_cast<char>('0' + number % 10);
      number /= 10;
    }
  }
  return chars;
}();

int pass() { return 0; }

// Alphabetical by construction, as the runner expects of a table.
constexpr std::array<skorrel::TestDescriptor, TEST_COUNT> TESTS = [] {
  std::array<skorrel::TestDescriptor, TEST_COUNT> table{};
  for (std::size_t i = 0; i < TEST_COUNT; ++i) {
    table[i].name = std::string_view(NAMES.data() + i * NAME_LENGTH, NAME_LENGTH);
    table[i].source_path = "bench/runner_trivial.cpp";
    table[i].kind = skorrel::TestKind::unit;
    table[i].run = pass;
  }
  return table;
}();

}  // namespace

int main(int argc, char** argv) {
  skorrel::run_and_exit(skorrel::platform::process_arguments(argc, argv), TESTS);
}
