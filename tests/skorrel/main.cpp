// The skorrel test executable: the delivery race test under the runner's command line.

#include <array>
#include <string>
#include <vector>

#include "platform/arguments.h"
#include "platform/child_reaper.h"
#include "platform/console.h"
#include "race/scenario.h"
#include "runner/interrupt_clean_up.h"
#include "runner/runner.h"

namespace {

constexpr std::array<skorrel::TestDescriptor, 1> TESTS = {{
    {
        .name = "stream_and_hook_check_deliver_exactly_once",
        .ignore = false,
        .ignore_message = std::nullopt,
        .should_panic = skorrel::ShouldPanic::no(),
        .source_path = "tests\\skorrel",
        .start_line = 117,
        .start_col = 4,
        .end_line = 117,
        .end_col = 46,
        .must_fail_compile = false,
        .compile_only = false,
        .kind = skorrel::TestKind::integration,
        .run = [] {
          skorrel::stream_and_hook_check_deliver_exactly_once();
          return 0;
        },
    },
}};

}  // namespace

int main(int argc, char** argv) {
  skorrel::clean_up_on_interrupt();
  const int status = skorrel::test_main(skorrel::platform::process_arguments(argc, argv), TESTS);
  // What the test's product left running out of the trees the test ended, and a listener
  // that a failed test left running, go with the run.
  skorrel::platform::end_unowned_children();
  skorrel::platform::exit_now(status);
}
