// Faults injected into the stand-in's own system calls through strace, end to end: a delay
// that widens a window of microseconds until a sweep lands in it, errors that a sound product
// survives, a kill at the listener's claim judged by the guarantee asked for, and the
// product's processes held to one processor.

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "platform/file_io.h"
#include "platform/temp_dir.h"
#include "unittests/explore/explorer_run.h"
#include "unittests/support/product_processes.h"
#include "unittests/support/watched_run_posix.h"

namespace skorrel::explore {
namespace {

using testing::ExplorerRun;


// The listener's third rename is its claim of the message (the first two publish its alive
// mark and its info.json). The near hook check starts after the listener's next poll has
// printed the message (a pulse is 10 ms) and well before the delayed claim: at no delay at all
// the hook check can claim before the listener has seen the message, and then nothing is
// duplicated. An instrumented hook check starts tens of milliseconds later than a plain one:
// the sanitizer builds widen the delay and the delays around it.
const std::string CLAIM_DELAY = testing::SANITIZED_BUILD ? "listener:rename:delay=300@3" : "listener:rename:delay=60@3";
const unsigned NEAR_HOOK_DELAY = testing::SANITIZED_BUILD ? 120 : 25;
const unsigned FAR_HOOK_DELAY = testing::SANITIZED_BUILD ? 900 : 400;

int count_of(const std::vector<nlohmann::json>& records, const std::string& outcome) {
  return static_cast<int>(std::count_if(records.begin(), records.end(),
                                        [&](const nlohmann::json& line) { return line.at("outcome") == outcome; }));
}

TEST(ExploreFaults, ADelayOnTheListenersClaimMakesPrintThenClaimDuplicateAtSmallHookDelays) {
  const ExplorerRun run("print_then_claim", {"--trials", "12", "--hook-delay",
                                             std::to_string(NEAR_HOOK_DELAY) + ".." + std::to_string(FAR_HOOK_DELAY) + "/" +
                                                 std::to_string(FAR_HOOK_DELAY - NEAR_HOOK_DELAY),
                                             "--seed", "4", "--fault", CLAIM_DELAY},
                        testing::traced_env());
  EXPECT_EQ(run.result.status, 1) << run.result.out << run.result.err;
  const auto counts = run.by_delay();
  const auto near = counts.at(NEAR_HOOK_DELAY);
  EXPECT_GT(near.count("duplicated") ? near.at("duplicated") : 0, 0) << run.result.out;
  EXPECT_EQ(counts.at(FAR_HOOK_DELAY).count("duplicated"), 0u) << run.result.out;
  EXPECT_NE(run.result.out.find(" --fault " + CLAIM_DELAY + "\n"), std::string::npos) << run.result.out;
  run.expect_nothing_left();
}

TEST(ExploreFaults, ASoundProductKeepsExactlyOnceUnderDelaysAndErrorsOnEveryRole) {
  struct Case {
    std::vector<std::string> faults;
    // Every trial fails with this text of the product's own, when set.
    std::optional<std::string> failure;
  };
  const Case cases[] = {
      {{"all:rename,openat,write:delay=0..10"}, std::nullopt},
      {{"hook-check:rename:error=EXDEV", "listener:unlink:error=EIO", "stop:rename,unlink:error=EACCES"},
       std::nullopt},
      {{"send:rename:error=ENOSPC"}, "No space left on device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.faults.front());
    std::vector<std::string> args{"--trials", "6", "--hook-delay", "0..40/20", "--seed", "5"};
    for (const std::string& fault : c.faults) args.insert(args.end(), {"--fault", fault});
    const ExplorerRun run("", args, testing::traced_env());
    const std::vector<nlohmann::json> records = run.records();
    ASSERT_EQ(records.size(), 6u) << run.result.out << run.result.err;
    EXPECT_EQ(count_of(records, "duplicated") + count_of(records, "lost"), 0) << run.result.out;
    if (c.failure) {
      EXPECT_EQ(run.result.status, 1);
      for (const nlohmann::json& line : records) {
        EXPECT_NE(line.at("failure").get<std::string>().find(*c.failure), std::string::npos) << line;
      }
    } else {
      EXPECT_EQ(run.result.status, 0) << run.result.out << run.result.err;
    }
    run.expect_nothing_left();
  }
  // A drawn delay is a column of the table, and each trial's draw is in the record.
  const ExplorerRun delayed("", {"--trials", "4", "--hook-delay", "10", "--fault", "send:write:delay=0..9"},
                            testing::traced_env());
  EXPECT_NE(delayed.result.out.find("\nhook delay ms  fault ms  trials"), std::string::npos) << delayed.result.out;
  EXPECT_NE(delayed.result.out.find("\nfault ms: the delay drawn for send:write:delay=0..9\n"), std::string::npos);
  for (const nlohmann::json& line : delayed.records()) EXPECT_LE(line.at("faults").at(0).at("delay_ms").get<unsigned>(), 9u);
}

// The sound stand-in claims by rename and then prints: killed as it enters the rename, it has
// claimed nothing and the message is still delivered once; killed as it enters the print, it
// has claimed the message and takes it with it (lost), which at-most-once allows. The faulty
// one prints before it claims: killed at the claim, its message is delivered again.
TEST(ExploreFaults, AKillInTheListenersClaimIsJudgedByTheGuaranteeAskedFor) {
  struct Case {
    std::string morv_fault;
    std::string fault;
    int status;
    std::string outcome;  // one outcome that must show
  };
  const Case cases[] = {
      {"", "listener:rename:kill@3", 0, "hook"},
      {"", "listener:write:kill@3", 0, "lost"},
      {"print_then_claim", "listener:rename:kill@3", 1, "duplicated"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.morv_fault + " " + c.fault);
    // The sanitizers' run-times write from the instrumented listener too, so that its print is
    // not its third write there; its renames are all its own.
    if (testing::SANITIZED_BUILD && c.fault.find(":write:") != std::string::npos) continue;
    const ExplorerRun run(c.morv_fault, {"--trials", "4", "--hook-delay", "60", "--seed", "6", "--expect", "at-most-once",
                                         "--fault", c.fault},
                          testing::traced_env());
    EXPECT_EQ(run.result.status, c.status) << run.result.out << run.result.err;
    EXPECT_NE(run.result.out.find(", expect at-most-once\n"), std::string::npos) << run.result.out;
    const std::vector<nlohmann::json> records = run.records();
    EXPECT_GT(count_of(records, c.outcome), 0) << run.result.out;
    EXPECT_EQ(count_of(records, "failed"), 0) << run.result.out;
    // The killed listener was followed by a fresh one.
    EXPECT_TRUE(std::any_of(records.begin(), records.end(),
                            [](const nlohmann::json& line) { return line.at("listener_restarted") == true; }))
        << run.result.out;
    if (c.status == 1) {
      EXPECT_NE(run.result.out.find(" --expect at-most-once"), std::string::npos) << run.result.out;
    }
    run.expect_nothing_left();
  }
}

// The processors a process may run on, from /proc: "0", "0-3", "1,3".
std::string allowed_processors(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("Cpus_allowed_list:")) {
      const std::size_t value = line.find_first_not_of(" \t", line.find(':') + 1);
      return value == std::string::npos ? "" : line.substr(value);
    }
  }
  return "";
}

// A process's command line, its arguments separated by spaces.
std::string command_line(int pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::replace(text.begin(), text.end(), '\0', ' ');
  return text;
}

TEST(ExploreFaults, CpuOneRunsEveryProductProcessOnOneProcessor) {
  if (!testing::process_scan_available()) GTEST_SKIP() << "no /proc to read the processes from";
  cpu_set_t own;
  CPU_ZERO(&own);
  ASSERT_EQ(sched_getaffinity(0, sizeof own, &own), 0);
  int lowest = 0;
  while (!CPU_ISSET(lowest, &own)) ++lowest;

  const platform::TempDir homes = platform::TempDir::create();
  const platform::TempDir files = platform::TempDir::create();
  // A hook check that never ends keeps the listener and itself running until the deadline.
  testing::WatchedRun explorer(testing::program_command(
      EXPLORE_EXE,
      {"--trials", "1", "--hook-delay", "0", "--deadline", "4000", "--cpu", "one", "--hogs", "2", "--morv", MORV_EXE,
       "--record", (files.path() / "trials.jsonl").string()},
      {{"TMPDIR", homes.path().string()}, {"MORV_FAULT", "hook_hangs"}}));
  const std::string prefix = homes.path().string() + "/";
  std::set<int> seen;
  std::set<std::string> affinities;
  std::string found;  // which process ran where, for the failure message
  explorer.wait_for(
      [&] {
        for (const int pid : testing::processes_with_env("KESH_HOME", prefix)) {
          const std::string allowed = allowed_processors(pid);
          if (allowed.empty()) continue;  // gone meanwhile
          if (seen.insert(pid).second) found += " " + command_line(pid) + ": " + allowed + ";";
          affinities.insert(allowed);
        }
        return seen.size() >= 2;  // the listener and the hook check
      },
      std::chrono::seconds(15));
  EXPECT_GE(seen.size(), 2u);
  EXPECT_EQ(affinities, std::set<std::string>{std::to_string(lowest)}) << found;

  const std::optional<platform::ExitCheck> end = explorer.wait(std::chrono::seconds(60));
  ASSERT_TRUE(end);
  EXPECT_EQ(end->code, 1);  // the trial failed at its deadline
  EXPECT_NE(explorer.out().find(", cpu one, 2 hogs\n"), std::string::npos) << explorer.out();
  const std::string lines = platform::read_file(files.path() / "trials.jsonl");
  const nlohmann::json record = nlohmann::json::parse(lines.substr(0, lines.find('\n')));
  EXPECT_EQ(record.at("cpu"), "one");
  EXPECT_EQ(record.at("hogs"), 2);
  EXPECT_TRUE(testing::processes_gone("KESH_HOME", prefix, 10));
}

}  // namespace
}  // namespace skorrel::explore
