#include "platform/interrupt.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "unittests/support/watched_run_posix.h"

namespace skorrel::platform {
namespace {

using skorrel::testing::WatchedRun;

constexpr auto DEADLINE = std::chrono::seconds(30);

// A started interrupt_probe. `shell_prefix` runs before the probe in the same process (a
// trap, say).
Command probe_command(const std::string& shell_prefix, const std::string& mode) {
  Command command("/bin/sh");
  command.arg("-c").arg(shell_prefix + " exec \"$0\" " + mode).arg(INTERRUPT_PROBE_EXE);
  return command;
}

// Whether the probe's output comes to end with `expected` within a generous deadline.
bool output_reaches(WatchedRun& probe, const std::string& expected) {
  return probe.wait_for([&] { return probe.out().ends_with(expected); }, DEADLINE);
}

struct InterruptCase {
  const char* name;
  const char* shell_prefix;
  const char* mode;
  std::vector<int> signals;       // sent at once
  int during_clean_up;            // sent once the clean-up shows, 0 for none
  int dies_by;
};

void PrintTo(const InterruptCase& c, std::ostream* out) { *out << c.name; }

class Interrupt : public ::testing::TestWithParam<InterruptCase> {};

TEST_P(Interrupt, CleansUpOnceThenDiesByTheSignal) {
  const InterruptCase& c = GetParam();
  WatchedRun probe(probe_command(c.shell_prefix, c.mode));
  ASSERT_TRUE(output_reaches(probe, "ready\n")) << probe.out() << probe.err();
  for (const int signal_number : c.signals) probe.signal(signal_number);
  if (c.during_clean_up != 0) {
    ASSERT_TRUE(output_reaches(probe, "cleaning\n")) << probe.out() << probe.err();
    probe.signal(c.during_clean_up);
  }
  const std::optional<ExitCheck> end = probe.wait(DEADLINE);
  ASSERT_TRUE(end) << "the probe did not end";
  EXPECT_EQ(end->signal, c.dies_by) << "exit code " << end->code << "; " << probe.err();
  EXPECT_EQ(probe.out(), "ready\ncleaning\n");
}

std::string case_name(const ::testing::TestParamInfo<InterruptCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(
    Signals, Interrupt,
    ::testing::Values(
        InterruptCase{"interrupt", "", "", {SIGINT}, 0, SIGINT},
        InterruptCase{"terminate", "", "", {SIGTERM}, 0, SIGTERM},
        InterruptCase{"hangup", "", "", {SIGHUP}, 0, SIGHUP},
        // The clean-up never ends: only the second signal ends the process, without it.
        InterruptCase{"second_signal_during_clean_up", "", "block", {SIGTERM}, SIGINT, SIGINT},
        InterruptCase{"same_signal_twice", "", "block", {SIGINT}, SIGINT, SIGINT},
        // As under nohup. Had the hang-up started the clean-up, the terminate signal behind
        // it would end the process before the clean-up shows.
        InterruptCase{"hangup_ignored_at_start", "trap '' HUP;", "block", {SIGHUP, SIGTERM}, SIGINT, SIGINT}),
    case_name);

}  // namespace
}  // namespace skorrel::platform
