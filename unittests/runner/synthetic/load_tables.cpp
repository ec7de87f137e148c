// The load table (see load_table.h): LOAD_TEST_COUNT tests sharing one body, which finds
// out from its thread's name which test it is.

#include <cstddef>
#include <string>
#include <thread>
#include <vector>

#include "failure/capture.h"
#include "failure/panic.h"
#include "platform/thread.h"
#include "unittests/runner/synthetic/load_table.h"
#include "unittests/runner/synthetic/synthetic_tables.h"

namespace skorrel::testing {
namespace {

std::size_t current_index() {
  const std::optional<std::string_view> name = platform::current_thread_name();
  // Only a test run on the runner's own thread (the system's thread limit reached) has no
  // name; the test cannot tell what to do then.
  if (!name || name->size() != 9 || !name->starts_with("load_")) panic("load test without its thread name");
  return static_cast<std::size_t>(std::stoul(std::string(name->substr(5))));
}

int load_test() {
  const std::size_t index = current_index();
  for (std::size_t line = 0; line < LOAD_OUTPUT_LINES; ++line) {
    print_out(load_output_line(index, line));
    // Hand the processor on now and then, so that the threads' prints interleave in time.
    if ((index + line) % 3 == 0) std::this_thread::yield();
  }
  switch (load_outcome(index)) {
    case LoadOutcome::fail: assert_eq(index, std::size_t{0}, "load failure"); break;
    case LoadOutcome::fail_status: return 7;
    case LoadOutcome::expected_panic: panic(LOAD_PANIC_TEXT);
    case LoadOutcome::pass:
    case LoadOutcome::ignored: break;
  }
  return 0;
}

struct LoadTable {
  std::vector<std::string> names;
  std::vector<TestDescriptor> tests;
};

const LoadTable& load_table() {
  static const LoadTable table = [] {
    LoadTable made;
    // Reserved up front: the descriptors keep views of the names.
    made.names.reserve(LOAD_TEST_COUNT);
    made.tests.reserve(LOAD_TEST_COUNT);
    for (std::size_t i = 0; i < LOAD_TEST_COUNT; ++i) {
      made.names.push_back(load_test_name(i));
      TestDescriptor desc = test_entry(made.names.back(), load_test);
      if (load_outcome(i) == LoadOutcome::ignored) desc.ignore = true;
      if (load_outcome(i) == LoadOutcome::expected_panic) desc.should_panic = ShouldPanic::with_message(LOAD_PANIC_TEXT);
      made.tests.push_back(desc);
    }
    return made;
  }();
  return table;
}

const TableRegistrar load("load", load_table().tests);

}  // namespace
}  // namespace skorrel::testing
