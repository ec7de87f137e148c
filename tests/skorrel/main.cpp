// The skorrel test executable: the delivery race test under the runner's command line.

#include <array>
#include <string>
#include <vector>

#include "platform/arguments.h"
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
  // A listener that a failed test left running goes on running after the run, as the test's
  // release leaves it; only an interrupt's clean-up ends what the product left.
  skorrel::platform::exit_now(skorrel::test_main(skorrel::platform::process_arguments(argc, argv), TESTS));
}
