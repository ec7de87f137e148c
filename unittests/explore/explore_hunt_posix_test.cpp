// skorrel-explore hunt against the stand-in, with small budgets: faults found with no hint and
// their reproductions reproducing, the guarantee a sound product and an at-least-once one keep
// at their crash points, a product behind an interpreter's start-up, and Ctrl-C.

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "platform/file_io.h"
#include "platform/temp_dir.h"
#include "unittests/explore/explorer_run.h"
#include "unittests/support/product_processes.h"
#include "unittests/support/run_exe.h"
#include "unittests/support/watched_run_posix.h"

namespace skorrel::explore {
namespace {

namespace fs = std::filesystem;
using testing::ExplorerRun;

// A hunt's command line with a small budget: one first trial a place (or `initial`), three hook
// delays.
std::vector<std::string> hunt_args(std::vector<std::string> extra, unsigned initial = 1, unsigned seed = 1) {
  std::vector<std::string> args{"hunt", "--seed", std::to_string(seed), "--jobs", "4", "--initial-trials",
                                std::to_string(initial), "--hook-delay", "0..100/50"};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

std::vector<nlohmann::json> findings_of(const ExplorerRun& run) {
  std::vector<nlohmann::json> findings;
  for (const nlohmann::json& line : run.lines()) {
    if (line.contains("hunt_finding")) findings.push_back(line.at("hunt_finding"));
  }
  return findings;
}

// The explorer's ordinary command line of a finding's reproduction, as its line gives it.
std::vector<std::string> reproduction_args(const nlohmann::json& finding) {
  const nlohmann::json& again = finding.at("reproduction");
  std::vector<std::string> args{"--trials", "20", "--until-violation", "--jobs", "1", "--hook-delay",
                                std::to_string(again.at("hook_delay_ms").get<unsigned>()), "--pulse-interval",
                                std::to_string(again.at("pulse_interval_ms").get<unsigned>()), "--settle",
                                again.at("settle").get<std::string>()};
  for (const nlohmann::json& fault : again.at("faults")) args.insert(args.end(), {"--fault", fault.get<std::string>()});
  return args;
}

struct FoundCase {
  const char* name;
  const char* morv_fault;
  // A product in front of the stand-in, when not the stand-in itself.
  std::string product;
  // The search's budget, and each place's first trials.
  unsigned trials = 600;
  unsigned initial_trials = 1;
  // The hunts of seeds 1, 2, ... run until one finds a violation that reproduces, at most this
  // many.
  unsigned seeds = 1;
};

class ExploreHuntFinds : public ::testing::TestWithParam<FoundCase> {};

// The search stops at its first violation; the violation is shrunk, confirmed, and the
// ordinary command line it gives reproduces it.
TEST_P(ExploreHuntFinds, ADuplicateWithNoHintAndItsReproductionReproduces) {
  const FoundCase& c = GetParam();
  std::optional<ExplorerRun> hunted;
  for (unsigned seed = 1; seed <= c.seeds; ++seed) {
    if (hunted) hunted->expect_nothing_left();
    std::vector<std::string> args =
        hunt_args({"--until-violation", "--trials", std::to_string(c.trials)}, c.initial_trials, seed);
    if (!c.product.empty()) args.insert(args.end(), {"--morv", c.product});
    hunted.emplace(c.morv_fault, args, testing::traced_env());
    // A hunt can end on a chance violation that never came again: no answer either.
    const std::vector<nlohmann::json> found = findings_of(*hunted);
    const bool reproduced = std::any_of(found.begin(), found.end(), [](const nlohmann::json& finding) {
      return finding.at("confirmed").get<unsigned>() > 0;
    });
    if (hunted->result.status != 0 && reproduced) break;
  }
  const ExplorerRun& run = *hunted;
  EXPECT_EQ(run.result.status, 1) << run.result.out << run.result.err;
  EXPECT_NE(run.result.out.find("\n- duplicated at "), std::string::npos) << run.result.out;
  EXPECT_NE(run.result.out.find("  reproduces "), std::string::npos) << run.result.out;
  EXPECT_NE(run.result.out.find("skorrel-explore --trials 20 --until-violation --hook-delay "), std::string::npos)
      << run.result.out;
  const std::vector<nlohmann::json> findings = findings_of(run);
  ASSERT_FALSE(findings.empty()) << run.result.out;
  const auto best = std::max_element(findings.begin(), findings.end(), [](const auto& a, const auto& b) {
    return a.at("confirmed").template get<unsigned>() < b.at("confirmed").template get<unsigned>();
  });
  EXPECT_GT(best->at("confirmed").get<unsigned>(), 0u) << *best;
  std::vector<std::string> again = reproduction_args(*best);
  if (!c.product.empty()) again.insert(again.end(), {"--morv", c.product});
  const ExplorerRun reproduced(c.morv_fault, again, testing::traced_env());
  EXPECT_EQ(reproduced.result.status, 1) << *best << reproduced.result.out << reproduced.result.err;
  run.expect_nothing_left();
}

// A product that starts as an interpreter and makes hundreds of calls of its own (a shell's
// 300 looks for files) before the stand-in's, in the same process: every occurrence the
// profile finds is counted past them.
std::string behind_an_interpreter() {
  static const platform::TempDir scripts = platform::TempDir::create();
  const fs::path script = scripts.path() / "interpreted-morv";
  platform::write_file(script, "#!/bin/sh\nfor i in $(seq 300); do [ -e \"/nonexistent-$i\" ]; done\nexec '" +
                                   std::string(MORV_EXE) + "' \"$@\"\n");
  fs::permissions(script, fs::perms::owner_all);
  return script.string();
}

INSTANTIATE_TEST_SUITE_P(ExploreHunt, ExploreHuntFinds,
                         ::testing::Values(FoundCase{"print_then_claim", "print_then_claim", ""},
                                           FoundCase{"hook_print_then_claim", "hook_print_then_claim", ""},
                                           FoundCase{"behind_an_interpreter", "print_then_claim",
                                                     behind_an_interpreter()},
                                           // Two roles' renames held at once, neither of which
                                           // changes anything alone: found among the pairs, which
                                           // come once every delay has had its first trials. Some
                                           // one in five trials of the pair that fire both its
                                           // delays gives the duplicate, and on two processors
                                           // fewer fire both: with three first trials a place, one
                                           // hunt of 1200 trials missed it there once in five, so
                                           // a second seed's hunt follows one that found nothing.
                                           FoundCase{"guarded_print_then_claim", "guarded_print_then_claim", "", 1200, 3,
                                                     2}),
                         [](const auto& info) { return std::string(info.param.name); });

// Kills at every crash point: the sound stand-in takes a message with a listener or a hook
// check that dies between its claim and its print, and never delivers twice. Under
// at-most-once that is no violation; under exactly-once a kill is never one.
TEST(ExploreHunt, TheGuaranteeMapSaysWhatAKillDidAtEveryCrashPoint) {
  const ExplorerRun run("", hunt_args({"--actions", "kill", "--expect", "at-most-once", "--trials", "60"}),
                        testing::traced_env());
  EXPECT_EQ(run.result.status, 0) << run.result.out << run.result.err;
  EXPECT_NE(run.result.out.find("\nkeeps at-most-once at every crash point tried; loses the message when killed at "),
            std::string::npos)
      << run.result.out;
  EXPECT_NE(run.result.out.find("\nviolations: 0\n"), std::string::npos) << run.result.out;
  EXPECT_NE(run.result.out.find("\ncrash point "), std::string::npos) << run.result.out;
  run.expect_nothing_left();
  // The same kills under at-least-once: each loss is a violation, shrunk and confirmed.
  const ExplorerRun strict("",
                           hunt_args({"--actions", "kill", "--expect", "at-least-once", "--trials", "60",
                                      "--until-violation"}),
                           testing::traced_env());
  EXPECT_EQ(strict.result.status, 1) << strict.result.out << strict.result.err;
  EXPECT_NE(strict.result.out.find("\n- lost at "), std::string::npos) << strict.result.out;
}

// A product that redelivers the claims of dead claimants (redeliver_claims: a running
// listener takes over what a killed listener or hook check left) loses no message at any crash
// point and duplicates where a kill comes between a print and the claim's removal: at-least-once,
// so no violation under it.
// Behind an interpreter's start-up, whose hundreds of calls come before the product's own in
// every process, and whose polling listener makes the same few steps at every pulse: the claim
// removals after a print are still among the points a small budget tries first. Three trials
// a point: a kill after a print duplicates only in a race that the killed role won.
TEST(ExploreHunt, AProductThatRedeliversDeadClaimsKeepsAtLeastOnceAndDuplicates) {
  const ExplorerRun run("redeliver_claims",
                        hunt_args({"--actions", "kill", "--expect", "at-least-once", "--trials", "120", "--morv",
                                   behind_an_interpreter()},
                                  3),
                        testing::traced_env());
  EXPECT_EQ(run.result.status, 0) << run.result.out << run.result.err;
  EXPECT_NE(
      run.result.out.find("\nkeeps at-least-once at every crash point tried; duplicates the message when killed at "),
      std::string::npos)
      << run.result.out;
  EXPECT_NE(run.result.out.find("\nviolations: 0\n"), std::string::npos) << run.result.out;
  run.expect_nothing_left();
}

TEST(ExploreHunt, TheSoundStandInGivesNoViolationUnderDelays) {
  const ExplorerRun run("", hunt_args({"--actions", "delay", "--trials", "200"}), testing::traced_env());
  EXPECT_EQ(run.result.status, 0) << run.result.out << run.result.err;
  EXPECT_NE(run.result.out.find("\nviolations: 0\n"), std::string::npos) << run.result.out;
  EXPECT_NE(run.result.out.find("\nno crash point tried\n"), std::string::npos) << run.result.out;
  // Every trial is in the record with its phase, and its fault point in the search.
  std::size_t searched = 0;
  for (const nlohmann::json& line : run.records()) {
    ASSERT_TRUE(line.contains("hunt")) << line;
    if (line.at("hunt").at("phase") == "search") {
      ++searched;
      EXPECT_TRUE(line.at("hunt").at("point").is_string()) << line;
    }
  }
  EXPECT_EQ(searched, 200u);
  run.expect_nothing_left();
}

// A product whose first hook checks start late, so that the listener delivers in every trial
// of the first profile: the profile runs more trials, in the race that favours the hook check,
// until it has seen the hook check deliver too; else none of its claim's steps would be a
// fault point.
TEST(ExploreHunt, TheProfileGoesOnUntilBothRolesHaveDelivered) {
  const platform::TempDir scripts = platform::TempDir::create();
  const fs::path started = scripts.path() / "hook-checks";
  fs::create_directory(started);
  const fs::path script = scripts.path() / "late-hook-morv";
  // Each hook check marks its start; the first four sleep before theirs.
  platform::write_file(script, "#!/bin/sh\nif [ \"$1\" = hook-check ]; then\n  mkdir '" + started.string() +
                                   "/'$$\n  [ $(ls '" + started.string() + "' | wc -l) -le 4 ] && sleep 0.4\nfi\nexec '" +
                                   std::string(MORV_EXE) + "' \"$@\"\n");
  fs::permissions(script, fs::perms::owner_all);
  const ExplorerRun run("", hunt_args({"--trials", "4", "--morv", script.string()}), testing::traced_env());
  EXPECT_EQ(run.result.status, 0) << run.result.out << run.result.err;
  std::vector<std::string> profiled;
  for (const nlohmann::json& line : run.records()) {
    if (line.at("hunt").at("phase") == "profile") profiled.push_back(line.at("outcome").get<std::string>());
  }
  EXPECT_GT(profiled.size(), 4u) << run.result.out;
  EXPECT_NE(std::find(profiled.begin(), profiled.end(), "hook"), profiled.end()) << run.result.out;
  EXPECT_NE(run.result.out.find("profile: " + std::to_string(profiled.size()) + " trials traced"), std::string::npos)
      << run.result.out;
  run.expect_nothing_left();
}

TEST(ExploreHunt, CtrlCLeavesNoProcessAndNoHomeAndPrintsWhatWasFound) {
  const platform::TempDir homes = platform::TempDir::create();
  const platform::TempDir files = platform::TempDir::create();
  const fs::path record = files.path() / "hunt.jsonl";
  testing::Env env = testing::traced_env();
  env.insert(env.begin(), {{"TMPDIR", homes.path().string()}, {"MORV_FAULT", "ignore_stop"}});
  testing::WatchedRun hunt(testing::program_command(
      EXPLORE_EXE, hunt_args({"--trials", "100000", "--morv", MORV_EXE, "--record", record.string()}), env));
  const std::string prefix = homes.path().string() + "/";
  const bool busy = hunt.wait_for(
      [&] {
        return hunt.out().find("\nprofile: ") != std::string::npos &&
               !testing::processes_with_env("KESH_HOME", prefix).empty();
      },
      std::chrono::seconds(60));
  ASSERT_TRUE(busy) << "the search did not get under way: " << hunt.out();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  hunt.signal(SIGINT);
  const std::optional<platform::ExitCheck> end = hunt.wait(std::chrono::seconds(60));
  ASSERT_TRUE(end) << "the hunt did not end after Ctrl-C";
  EXPECT_EQ(end->signal, SIGINT) << "exit code " << end->code;
  EXPECT_NE(hunt.out().find("\ninterrupted\n"), std::string::npos) << hunt.out();
  EXPECT_NE(hunt.out().find("\nguarantee map: "), std::string::npos) << hunt.out();
  const std::string lines = platform::read_file(record);
  ASSERT_TRUE(lines.ends_with("\n")) << lines;
  const nlohmann::json closing = nlohmann::json::parse(lines.substr(lines.rfind('\n', lines.size() - 2) + 1));
  EXPECT_EQ(closing.at("slice_end"), "interrupted") << closing;
  EXPECT_TRUE(testing::processes_gone("KESH_HOME", prefix, 10)) << "a product process outlived the hunt";
  for (const int left : testing::processes_with_env("KESH_HOME", prefix)) ::kill(left, SIGKILL);
  EXPECT_TRUE(fs::is_empty(homes.path())) << "a home was left behind";
}

}  // namespace
}  // namespace skorrel::explore
