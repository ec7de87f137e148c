// Verdicts that a faulty product once passed: copies printed after the first sighting, a lost
// message behind a tolerated duplicate, a crash taken for an injected kill, kills among several
// messages, a token behind a line that is not UTF-8. Each case is a product (the stand-in, or
// a script around it) and what its exploration must find.

#include <algorithm>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "platform/file_io.h"
#include "platform/temp_dir.h"
#include "unittests/explore/explorer_run.h"

namespace skorrel::explore {
namespace {

namespace fs = std::filesystem;
using testing::ExplorerRun;

// A script around the stand-in: `before` runs first, with the invocation's arguments, and
// may end the invocation itself.
std::string wrapper(const platform::TempDir& dir, const std::string& name, const std::string& before) {
  const fs::path script = dir.path() / name;
  platform::write_file(script, "#!/bin/sh\n" + before + "\nexec '" + std::string(MORV_EXE) + "' \"$@\"\n");
  fs::permissions(script, fs::perms::owner_exec, fs::perm_options::add);
  return script.string();
}


struct VerdictCase {
  const char* name;
  const char* morv_fault;
  std::vector<std::string> args;
  int status;
  // Trials of each outcome at least, and a text the output must hold.
  std::vector<std::pair<std::string, int>> at_least;
  std::string output_holds;
  // A fate that some message must have met, when set.
  std::optional<std::string> message_fate = std::nullopt;
  // A field of the record that some trial must have true, when set.
  std::optional<std::string> record_flag = std::nullopt;
};

int count(const std::vector<nlohmann::json>& records, const std::string& outcome) {
  int n = 0;
  for (const nlohmann::json& line : records) n += line.at("outcome") == outcome;
  return n;
}

TEST(ExploreVerdicts, FaultsThatOnceGaveACleanVerdictAreFound) {
  const platform::TempDir scripts = platform::TempDir::create();
  // Message 1 printed twice by the hook check, message 2 dropped by its send.
  const std::string double_and_drop = wrapper(
      scripts, "double_and_drop.sh",
      "if [ \"$1\" = send ]; then body=$(cat); case \"$body\" in *_2) exit 0;; esac\n"
      "  printf '%s\\n' \"$body\" | '" + std::string(MORV_EXE) + "' \"$@\"; exit $?; fi\n"
      "if [ \"$1\" = hook-check ]; then out=$('" + std::string(MORV_EXE) + "' \"$@\"); printf '%s\\n' \"$out\";\n"
      "  printf '%s\\n' \"$out\" | grep '_1$'; exit 0; fi");
  const std::string crashing_hook = wrapper(scripts, "crashing_hook.sh",
                                            "if [ \"$1\" = hook-check ]; then cat >/dev/null; kill -SEGV $$; fi");
  const VerdictCase cases[] = {
      // Nothing claims: the hook check prints at once, the listener at its next pulse, 100 ms on.
      {"late_copy_of_both", "both", {"--trials", "10", "--hook-delay", "0", "--pulse-interval", "100"}, 1,
       {{"duplicated", 10}}, ""},
      // The hook check prints young messages unclaimed; the listener claims them at its pulse.
      // An instrumented hook check starts tens of milliseconds late: the sanitizer builds widen
      // the window, and the pulse with it. A few jobs: on a busy machine many at once start
      // their hook checks hundreds of ms late, past the window.
      {"hook_early", testing::SANITIZED_BUILD ? "hook_early:300" : "hook_early:20",
       {"--trials", "40", "--jobs", "4", "--pulse-interval", testing::SANITIZED_BUILD ? "400" : "50", "--hook-delay",
        "0..20/10"},
       1,
       {{"duplicated", 1}}, ""},
      // The duplicate is tolerated; the lost message is not.
      // The listener never claims (hook_only), so the hook check always delivers message 1.
      {"lost_behind_a_tolerated_duplicate", "hook_only", {"--trials", "2", "--messages", "2", "--hook-delay", "20",
       "--expect", "at-least-once", "--morv", double_and_drop}, 1, {{"lost", 2}}, "", "duplicated"},
      // A crash of the role a kill fault names is no injected kill.
      {"crash_is_no_injected_kill", "", {"--trials", "2", "--fault", "hook-check:ptrace:kill", "--morv", crashing_hook},
       1, {{"failed", 2}},
       "--fault hook-check:ptrace:kill never fired: the hook check made no such call\n"},
      // Several messages follow the rules of one: a killed hook check is tolerated, and a
      // killed listener is followed by a fresh one.
      // The listener never claims, so the hook check is the one to claim, and is killed there:
      // nothing delivers, which at-most-once tolerates, where the hook check's death failed
      // the trial before.
      {"messages_with_a_killed_hook_check", "hook_only", {"--trials", "4", "--messages", "2", "--hook-delay", "0",
       "--fault", "hook-check:rename:kill", "--expect", "at-most-once"}, 0, {{"lost", 1}},
       "--fault hook-check:rename:kill fired in ", std::nullopt, "hook_check_killed"},
      {"messages_with_a_killed_listener", "", {"--trials", "4", "--messages", "2", "--hook-delay", "60", "--fault",
       "listener:rename:kill@3", "--expect", "at-most-once"}, 0, {{"hook", 1}},
       "--fault listener:rename:kill@3 fired in ", std::nullopt, "listener_restarted"},
      // The line of 0xFF before the body no longer ends the reading: the listener's copy is
      // seen, and the hook check, which delivers nothing under this fault, leaves it at one.
      {"token_after_a_line_that_is_not_utf8", "invalid_utf8", {"--trials", "4", "--hook-delay", "0"}, 0,
       {{"stream", 4}}, ""},
  };
  for (const VerdictCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ExplorerRun run(c.morv_fault, c.args, testing::traced_env());
    EXPECT_EQ(run.result.status, c.status) << run.result.out << run.result.err;
    const std::vector<nlohmann::json> records = run.records();
    for (const auto& [outcome, least] : c.at_least) EXPECT_GE(count(records, outcome), least) << run.result.out;
    if (c.at_least.front().first != "failed") {
      EXPECT_EQ(count(records, "failed"), 0) << run.result.out;
    }
    EXPECT_NE(run.result.out.find(c.output_holds), std::string::npos) << run.result.out;
    if (c.message_fate) {
      int met = 0;
      for (const nlohmann::json& line : records) {
        for (const nlohmann::json& message : line.at("messages")) met += message.at("fate") == *c.message_fate;
      }
      EXPECT_GT(met, 0) << run.result.out;
    }
    if (c.record_flag) {
      EXPECT_TRUE(std::any_of(records.begin(), records.end(),
                              [&](const nlohmann::json& line) { return line.at(*c.record_flag) == true; }))
          << *c.record_flag << "\n" << run.result.out;
    }
    run.expect_nothing_left();
  }
}

// The signal's name, and which fault did not fire, in the failure.
TEST(ExploreVerdicts, ACrashIsReportedByItsSignalsName) {
  const platform::TempDir scripts = platform::TempDir::create();
  const ExplorerRun run("", {"--trials", "1", "--fault", "hook-check:ptrace:kill", "--morv",
                             wrapper(scripts, "crash.sh",
                                     "if [ \"$1\" = hook-check ]; then cat >/dev/null; kill -SEGV $$; fi")},
                        testing::traced_env());
  ASSERT_EQ(run.records().size(), 1u);
  EXPECT_EQ(run.records()[0].at("failure"),
            "hook-check must always exit 0: hook check 1 was killed by SIGSEGV, and no injected fault killed it "
            "(hook-check:ptrace:kill did not fire there)");
  EXPECT_EQ(run.records()[0].at("hook_checks").at(0).at("end"), "killed by SIGSEGV");
}

// Latencies run from the send's start, which precedes every copy; failed trials have none.
TEST(ExploreVerdicts, NoLatencyIsNegativeOverSeveralHundredTrials) {
  const ExplorerRun run("", {"--trials", "300", "--hook-delay", "0..20/10", "--seed", "9"});
  const std::vector<nlohmann::json> records = run.records();
  ASSERT_EQ(records.size(), 300u);
  for (const nlohmann::json& line : records) {
    for (const nlohmann::json& message : line.at("messages")) {
      if (message.at("stream_seen_ms").is_null()) continue;
      EXPECT_LE(message.at("send_started_ms").get<double>(), message.at("stream_seen_ms").get<double>()) << line;
    }
  }
  EXPECT_FALSE(std::regex_search(run.result.out, std::regex(" -[0-9]"))) << run.result.out;
}

}  // namespace
}  // namespace skorrel::explore
