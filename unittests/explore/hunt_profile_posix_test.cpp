// The profile of real races with the stand-in, every invocation under strace with the
// timeline's arguments: the listener's claim and its print are found in flight.

#include "explore/hunt_profile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "explore/deadline_watch.h"
#include "explore/trial.h"
#include "platform/process.h"
#include "platform/temp_dir.h"
#include "unittests/explore/explorer_run.h"
#include "unittests/support/eventually.h"
#include "unittests/support/run_exe.h"
#include "unittests/support/scoped_env.h"

namespace skorrel::explore {
namespace {

namespace fs = std::filesystem;

// Traces one listener, one send and one stop with strace, then checks that the profile built from
// the traces holds the listener's claim and print while the message is in flight. The first test
// makes its trials by hand: traced_race runs the invocations against one state directory, notes
// each step's time in milliseconds from start_us, and reads the trace files once the processes
// have ended. The second test lets run_trial produce the trials. Both pass two trials to
// profile_trials and search its candidates for a rename and a write by the listener seen in both.
std::int64_t wall_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// A missing directory counts as empty. If is_empty fails, it returns false and the directory
// counts as holding files, so a caller that polls goes on waiting rather than taking an error for
// an empty directory.
bool holds_files(const fs::path& dir) {
  std::error_code error;
  return fs::exists(dir, error) && !fs::is_empty(dir, error);
}

// One race: the listener, one send, the stop once the listener has printed and removed its
// claim (when the delivery counts as seen); no hook check, so that the listener delivers.
ProfiledTrial traced_race(const std::string& token, std::vector<std::string>& failures) {
  const platform::TempDir scratch = platform::TempDir::create();
  ProfiledTrial trial;
  trial.home = scratch.path() / "home";
  fs::create_directories(trial.home);
  const fs::path kesh = product_state_dir(trial.home);
  trial.agent_dir = kesh / "morvery" / "ag";
  trial.tokens = {token};
  // With what a traced instrumented product needs (LeakSanitizer cannot run under a tracer).
  testing::Env env = testing::traced_env();
  // The listener, the send and the stop get this same environment: KESH_HOME must name one state
  // directory for them, or the send would not reach the listener.
  env.insert(env.end(), {{"KESH_HOME", kesh.string()}, {"MORV_FAULT", ""}, {"MORV_SESSION_ID", ""}});
  const auto trace = [&](const std::string& name) { return (scratch.path() / (name + ".trace")).string(); };
  // strace's own options come first, then the program, then the program's arguments, since strace
  // hands on whatever follows the program's name. Each name gets its own trace file: "send" writes
  // send.trace, which the loop at the end opens by that name.
  const auto under_strace = [&](const std::string& name, const std::vector<std::string>& morv_args) {
    std::vector<std::string> args = timeline_strace_arguments({}, {}, trace(name));
    args.emplace_back(MORV_EXE);
    args.insert(args.end(), morv_args.begin(), morv_args.end());
    return args;
  };
  // Reads start_us when called, so it has a meaning only after start_us is set below. 1250500
  // microseconds after the start give 1250.5.
  const auto since_start = [&] { return static_cast<double>(wall_us() - trial.start_us) / 1000.0; };

  trial.start_us = wall_us();
  platform::Command listen("strace");
  listen.args = under_strace("listener", {"poll", "ag", "listen", "--setup", "--pulse-interval", "5"});
  for (const auto& [name, value] : env) listen.set_env(name, value);
  // Nobody reads this output: the print is looked for in the trace, as a write call.
  listen.stdout_mode = platform::Stdio::null;
  listen.stderr_mode = platform::Stdio::null;
  listen.own_process_tree = true;
  platform::Child listener = platform::Child::spawn(listen);
  trial.listener_started_ms = since_start();
  // The send waits for info.json, so that the message meets a listener that is already up.
  // Failures are collected as text because gtest's ASSERT macros cannot be used in a function that
  // returns a value.
  if (!testing::eventually([&] { return fs::exists(trial.agent_dir / "info.json"); })) {
    failures.push_back("no info.json");
  }
  trial.listener_ready_ms = since_start();

  trial.send_started_ms = since_start();
  // Returns once strace has ended, and strace exits with the status of the program it traced, so
  // the status checked below is the send's own.
  const testing::ExeResult sent =
      testing::run_exe("strace", under_strace("send", {"send", "ag", "me"}), env, {.input = token + "\n"});
  trial.send_done_ms = since_start();
  if (sent.status != 0) failures.push_back("send exited " + std::to_string(sent.status) + ": " + sent.err);
  // The inbox must be looked at first. A message moves from inbox to claimed, so once the inbox is
  // empty a look at claimed sees the claim until it is removed. The other way round, a claim made
  // between the two looks would leave both seeming empty with the message not yet printed.
  const auto taken = [&] {
    return !holds_files(trial.agent_dir / "inbox") && !holds_files(trial.agent_dir / "claimed");
  };
  if (!testing::eventually(taken)) {
    failures.push_back("the listener did not take the message");
  }
  // The claim is removed once the print is done: the harness's sight of the delivery.
  trial.first_delivery_ms = since_start();
  testing::run_exe("strace", under_strace("stop", {"stop", "ag"}), env);
  if (!testing::eventually([&] { return listener.try_wait().state != platform::ExitCheck::State::running; })) {
    // Without the kill, the wait below could block for good on a listener that ignored the stop.
    listener.kill();
    failures.push_back("the listener did not stop");
  }
  listener.wait();
  trial.verdict_ms = since_start();

  // The traces are read only here, after the listener's strace has ended as well, so that the logs
  // are complete. The names must match those given to under_strace.
  for (const auto& [invocation, name] : {std::pair{ProductInvocation::listener, "listener"},
                                         std::pair{ProductInvocation::send, "send"},
                                         std::pair{ProductInvocation::stop, "stop"}}) {
    // The reference holds for this iteration only: the next emplace_back may move the elements.
    ProfiledInvocation& traced = trial.invocations.emplace_back();
    traced.invocation = invocation;
    StraceLog log = StraceLog::open(trace(name));
    while (std::optional<StraceCall> call = log.next()) traced.calls.push_back(std::move(*call));
  }
  return trial;
}

std::string listed(const HuntProfile& profile) {
  std::string text;
  for (const HuntCandidate& candidate : profile.candidates) {
    text += candidate.point.text() + " (" + std::string(phase_name(candidate.evidence.phase)) +
            (candidate.evidence.stable ? ", stable" : ", unstable") + ")\n";
  }
  return text;
}

TEST(HuntProfilePosix, FindsTheStandInListenersClaimAndPrintInFlight) {
  std::vector<std::string> failures;
  std::vector<ProfiledTrial> trials;
  trials.push_back(traced_race("RACE_TOKEN_hunt1", failures));
  trials.push_back(traced_race("RACE_TOKEN_hunt2", failures));
  // Comparing with an empty list makes gtest print the collected texts, and the test ends before a
  // broken race is profiled.
  ASSERT_EQ(failures, std::vector<std::string>{});
  const HuntProfile profile = profile_trials(trials);
  const std::string shown = listed(profile);

  // Gives the first listener candidate for this call that was in flight in both trials and whose
  // paths satisfy `touched`, or end() if there is none; the callers must check for end() before
  // they dereference it.
  const auto in_flight = [&](const std::string& call, const auto& touched) {
    return std::find_if(profile.candidates.begin(), profile.candidates.end(), [&](const HuntCandidate& c) {
      return c.point.role == FaultRole::listener && c.point.call == call &&
             c.evidence.phase == MessagePhase::in_flight && c.evidence.trials == 2 && touched(c.evidence.paths);
    });
  };
  // One path must lie in inbox and one in claimed, in whichever order they are listed. This sets
  // the claim apart from other renames of the listener.
  const auto claim = in_flight("rename", [](const std::vector<std::string>& paths) {
    return std::any_of(paths.begin(), paths.end(), [](const std::string& p) { return p.starts_with("inbox/"); }) &&
           std::any_of(paths.begin(), paths.end(), [](const std::string& p) { return p.starts_with("claimed/"); });
  });
  ASSERT_NE(claim, profile.candidates.end()) << shown;
  EXPECT_TRUE(claim->evidence.stable) << shown;
  // A write without a path is taken for the print, which goes to standard output; a write to a
  // file under the agent's directory would not pass.
  const auto print = in_flight("write", [](const std::vector<std::string>& paths) { return paths.empty(); });
  ASSERT_NE(print, profile.candidates.end()) << shown;
  EXPECT_TRUE(print->evidence.stable) << shown;
  // The claim comes before the print, and neither is one of the start-up's calls.
  EXPECT_LT(claim->evidence.first_ms, print->evidence.first_ms) << shown;
  ASSERT_TRUE(profile.longest_settle_ms);
  EXPECT_GT(*profile.longest_settle_ms, 0) << shown;
}

// The same from trials that the explorer runs for their profile: what a hunt will do.
TEST(HuntProfilePosix, TrialsRunForTheirProfileGiveTheListenersClaimAndPrint) {
  // A traced instrumented product runs without LeakSanitizer, which cannot run under a tracer.
  const char* asan = std::getenv("ASAN_OPTIONS");
  // Options in ASAN_OPTIONS are separated by colons and a later one overrides an earlier one, so
  // the addition goes at the end: "verbosity=1" becomes "verbosity=1:detect_leaks=0". It must be
  // in place before run_trial starts the processes that inherit it.
  const testing::ScopedEnv leaks_off(
      "ASAN_OPTIONS", asan != nullptr ? std::optional<std::string>(std::string(asan) + ":detect_leaks=0") : std::nullopt);
  DeadlineWatch watch;
  std::vector<ProfiledTrial> trials;
  for (std::uint64_t number = 1; number <= 2; ++number) {
    TrialSettings settings;
    settings.number = number;
    settings.product = MORV_EXE;
    // A hook check long after the listener's pulse: the listener delivers, however busy the machine.
    settings.timing = trial_timing(std::chrono::milliseconds(400), 10, Settle::ready(std::chrono::milliseconds(3000)),
                                   default_linger(10));
    settings.profile = true;
    TrialResult result = run_trial(settings, watch);
    // Only a delivery by the listener will do: with another outcome the trace would lack the print
    // sought below.
    ASSERT_EQ(result.outcome, Outcome::stream) << result.failure << result.timeline_problem;
    ASSERT_TRUE(result.profiled) << result.timeline_problem;
    trials.push_back(std::move(*result.profiled));
  }
  const HuntProfile profile = profile_trials(trials);
  // Looser than the check of the first test: neither the paths nor the stability of the candidate
  // count.
  const auto listener_in_flight = [&](const std::string& call) {
    return std::any_of(profile.candidates.begin(), profile.candidates.end(), [&](const HuntCandidate& c) {
      return c.point.role == FaultRole::listener && c.point.call == call &&
             c.evidence.phase == MessagePhase::in_flight && c.evidence.trials == 2;
    });
  };
  EXPECT_TRUE(listener_in_flight("rename")) << listed(profile);
  EXPECT_TRUE(listener_in_flight("write")) << listed(profile);
  ASSERT_TRUE(profile.longest_settle_ms);
}

}  // namespace
}  // namespace skorrel::explore
