// The built skorrel-explore against the stand-in morv: a sound product, each timing fault,
// a hung product, and the record and the plot it writes.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "explore/outcome.h"
#include "morv/fault.h"
#include "platform/file_io.h"
#include "platform/process.h"
#include "platform/temp_dir.h"
#include "unittests/support/product_processes.h"
#include "unittests/support/run_exe.h"
#include "unittests/explore/explorer_run.h"

namespace skorrel::explore {
namespace {

namespace fs = std::filesystem;
using testing::ExeResult;
using testing::run_exe;

// The timing faults' windows, and the hook delays inside and outside them. An instrumented
// product process starts tens of milliseconds later than a plain one, which would put the
// hook check of a 10 ms delay past a 30 ms window: the sanitizer builds widen the windows
// and the delays with them.
const std::string CLAIM_LATE = testing::SANITIZED_BUILD ? "claim_late:200" : "claim_late:30";
constexpr unsigned LARGE_DELAY_MS = testing::SANITIZED_BUILD ? 600 : 300;
const std::string DROP_RACE = testing::SANITIZED_BUILD ? "drop_race:300" : "drop_race:60";

// The table's row for `label`: its numbers in the order of the header.
std::vector<std::string> table_row(const std::string& out, const std::string& label) {
  const std::regex row("\n" + label + " +([0-9]+) +([0-9]+) +([0-9]+) +([0-9]+) +([0-9]+) +([0-9]+) ");
  std::smatch match;
  if (!std::regex_search(out, match, row)) return {};
  return {match[1], match[2], match[3], match[4], match[5], match[6]};
}

TEST(ExploreSlow, ASoundProductGivesNoViolationAndNoFailureIn500Trials) {
  const testing::ExplorerRun run("", {"--trials", "500", "--hook-delay", "0..100/10", "--seed", "1"});
  EXPECT_EQ(run.result.status, 0) << run.result.out << run.result.err;
  EXPECT_NE(run.result.out.find("\nviolations: 0\nfailed trials: 0\n"), std::string::npos) << run.result.out;
  // The record adds up to the table, row by row.
  const auto counts = run.by_delay();
  int trials = 0;
  for (const auto& [delay, outcomes] : counts) {
    const std::vector<std::string> row = table_row(run.result.out, std::to_string(delay));
    ASSERT_EQ(row.size(), 6u) << delay << "\n" << run.result.out;
    int in_row = 0;
    for (const auto& [outcome, count] : outcomes) in_row += count;
    EXPECT_EQ(std::stoi(row[0]), in_row) << delay;
    const std::vector<std::string> names{"stream", "hook", "duplicated", "lost", "failed"};
    for (std::size_t i = 0; i < names.size(); ++i) {
      const auto found = outcomes.find(names[i]);
      EXPECT_EQ(std::stoi(row[i + 1]), found == outcomes.end() ? 0 : found->second) << delay << " " << names[i];
    }
    trials += in_row;
  }
  EXPECT_EQ(trials, 500);
  EXPECT_EQ(counts.size(), 11u);
  run.expect_nothing_left();
}

// A listener that writes 200 MB before its message: the explorer keeps its counts and an
// excerpt, never the output, so its peak memory is far below one output and the same for 4
// trials as for 40.
TEST(ExploreSlow, AFloodingListenerLeavesThePeakMemoryFarBelowItsOutputAndFlatOverTheTrials) {
  if (!testing::memory_probe_available() || testing::SANITIZED_BUILD) GTEST_SKIP() << "needs the memory probe";
  std::vector<std::uint64_t> peaks;
  for (const char* trials : {"4", "40"}) {
    const testing::ExplorerRun run("stream_flood", {"--trials", trials, "--jobs", "2", "--seed", "1"}, {},
                                   {.probe_memory = true});
    EXPECT_EQ(run.result.status, 0) << run.result.out << run.result.err;
    EXPECT_EQ(run.records().size(), std::stoul(trials));
    ASSERT_TRUE(run.result.peak_kib);
    peaks.push_back(*run.result.peak_kib * 1024);
    run.expect_nothing_left();
  }
  constexpr std::uint64_t MIB = 1024 * 1024;
  EXPECT_LT(peaks[0], 64 * MIB) << "4 trials";
  EXPECT_LT(peaks[1], peaks[0] + 16 * MIB) << "40 trials, against " << peaks[0] << " bytes for 4";
}

// A hook check that writes 300 MB before it delivers, and a send that writes as much to its
// standard error: the explorer reads both to their ends and keeps only their beginnings, so
// its peak memory is far below one output and the same for 4 trials as for 40. A hook output
// cut short cannot be judged: every such trial fails, saying how much was written. A send's
// error is only cut, with the count of what was left out.
TEST(ExploreSlow, FloodingSendsAndHookChecksLeaveThePeakMemoryFarBelowTheirOutputAndFlat) {
  if (!testing::memory_probe_available() || testing::SANITIZED_BUILD) GTEST_SKIP() << "needs the memory probe";
  constexpr std::uint64_t MIB = 1024 * 1024;
  const std::regex hook_overflow(R"(hook check 1 wrote ([0-9]+) bytes to its standard output, )"
                                 R"(more than the 16 MiB a trial keeps)");
  const std::string send_error_tail =
      "\n[... " + std::to_string(morv::SEND_STDERR_FLOOD_BYTES - 4096) + " bytes left out ...]\n";
  for (const char* fault : {"hook_flood", "send_stderr_flood"}) {
    const bool hook = std::string(fault) == "hook_flood";
    std::vector<std::uint64_t> peaks;
    for (const char* trials : {"4", "40"}) {
      const testing::ExplorerRun run(fault, {"--trials", trials, "--jobs", "2", "--seed", "1"}, {},
                                     {.probe_memory = true});
      EXPECT_EQ(run.result.status, hook ? 1 : 0) << fault << "\n" << run.result.out << run.result.err;
      const std::vector<nlohmann::json> records = run.records();
      EXPECT_EQ(records.size(), std::stoul(trials)) << fault;
      // Each trial as the bound makes it: a failure that gives the hook output's size, or a
      // send error that tells what was left out of it.
      const auto as_bounded = [&](const nlohmann::json& record) {
        if (!hook) return record.at("messages").at(0).at("send_stderr").get<std::string>().ends_with(send_error_tail);
        std::smatch match;
        const std::string failure = record.at("failure").is_string() ? record.at("failure").get<std::string>() : "";
        return record.at("outcome") == "failed" && std::regex_match(failure, match, hook_overflow) &&
               std::stoull(match[1]) >= morv::HOOK_FLOOD_BYTES;
      };
      const auto bounded = static_cast<std::size_t>(std::count_if(records.begin(), records.end(), as_bounded));
      EXPECT_EQ(bounded, records.size()) << fault << ", the first trial: "
                                         << (records.empty() ? "" : records.front().dump().substr(0, 6000));
      ASSERT_TRUE(run.result.peak_kib) << fault;
      peaks.push_back(*run.result.peak_kib * 1024);
      run.expect_nothing_left();
    }
    // Two trials at a time, each holding at most a hook output's 16 MiB.
    EXPECT_LT(peaks[0], 64 * MIB) << fault << ", 4 trials";
    EXPECT_LT(peaks[1], peaks[0] + 16 * MIB) << fault << ", 40 trials, against " << peaks[0] << " bytes for 4";
  }
}

// A listener that ends before it announces its session: the settle stops waiting for it, and
// the failure says how it ended and what it said on its standard error, which the explorer
// drains.
TEST(Explore, AListenerThatDiesAtOnceFailsTheTrialWithItsEndAndItsLastWords) {
  const testing::ExplorerRun run("listener_dies_at_once", {"--trials", "1", "--settle", "ready=2000"});
  EXPECT_EQ(run.result.status, 1) << run.result.out << run.result.err;
  const std::string expected =
      "  info.json missing (the listener exited 1; its standard error ends with "
      "\"morv: the listener dies at once\\n\"): read file ";
  EXPECT_NE(run.result.out.find(expected), std::string::npos) << run.result.out;
  run.expect_nothing_left();
}

TEST(Explore, ClaimLateDuplicatesInsideItsWindowOnlyAndTheReproductionReproducesIt) {
  // Two grid points: 10 ms, inside the window, and LARGE_DELAY_MS, far enough past it that a
  // listener made late by a busy machine still claims in time.
  const std::string grid = "10.." + std::to_string(LARGE_DELAY_MS) + "/" + std::to_string(LARGE_DELAY_MS - 10);
  const testing::ExplorerRun run(CLAIM_LATE, {"--trials", "24", "--hook-delay", grid, "--seed", "2"});
  EXPECT_EQ(run.result.status, 1) << run.result.out << run.result.err;
  const auto counts = run.by_delay();
  const auto small = counts.at(10);
  EXPECT_GT(small.count("duplicated") ? small.at("duplicated") : 0, 0) << run.result.out;
  EXPECT_EQ(counts.at(LARGE_DELAY_MS).count("duplicated"), 0u) << run.result.out;
  run.expect_nothing_left();

  const std::regex reproduce("\n  reproduce: MORV_FAULT=" + CLAIM_LATE + " ([^\n]*)\n");
  std::smatch match;
  ASSERT_TRUE(std::regex_search(run.result.out, match, reproduce)) << run.result.out;
  // The line's words are plain (the test's paths need no quoting): run it as a shell would.
  std::vector<std::string> words;
  const std::string command = match[1];
  for (std::size_t at = 0; at < command.size();) {
    const std::size_t end = std::min(command.find(' ', at), command.size());
    words.push_back(command.substr(at, end - at));
    at = end + 1;
  }
  ASSERT_EQ(words.front(), EXPLORE_EXE);
  const platform::TempDir homes = platform::TempDir::create();
  const ExeResult again = run_exe(words.front(), std::vector<std::string>(words.begin() + 1, words.end()),
                                  {{"TMPDIR", homes.path().string()}, {"MORV_FAULT", CLAIM_LATE}});
  EXPECT_EQ(again.status, 1) << again.out << again.err;
  EXPECT_NE(again.out.find(": duplicated, hook delay 10 ms"), std::string::npos) << again.out;
}

TEST(Explore, DropRaceLosesTheMessage) {
  const testing::ExplorerRun run(DROP_RACE, {"--trials", "6", "--hook-delay", "25", "--until-violation"});
  EXPECT_EQ(run.result.status, 1) << run.result.out << run.result.err;
  EXPECT_NE(run.result.out.find(": lost, hook delay 25 ms"), std::string::npos) << run.result.out;
  EXPECT_NE(run.result.out.find("stream_count=0 hook_count=0"), std::string::npos) << run.result.out;
  run.expect_nothing_left();
}

TEST(Explore, AHungProductFailsItsTrialAtTheDeadlineInsteadOfHanging) {
  const testing::ExplorerRun run("hook_hangs", {"--trials", "2", "--jobs", "2", "--hook-delay", "0", "--deadline", "1500"});
  EXPECT_EQ(run.result.status, 1) << run.result.out << run.result.err;
  for (const nlohmann::json& line : run.records()) {
    EXPECT_EQ(line.at("outcome"), "failed");
    EXPECT_TRUE(line.at("failure").get<std::string>().starts_with("the trial's deadline of 1500 ms passed")) << line;
  }
  EXPECT_EQ(run.records().size(), 2u);
  run.expect_nothing_left();
}

// The deadline ends the trial's own waits too: a hook delay longer than the deadline is cut
// short, and the hook check never starts.
TEST(Explore, TheDeadlineEndsEveryWaitOfATrial) {
  const testing::ExplorerRun run("", {"--trials", "1", "--hook-delay", "20000", "--deadline", "300"});
  EXPECT_EQ(run.result.status, 1) << run.result.out << run.result.err;
  const std::vector<nlohmann::json> records = run.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].at("outcome"), "failed");
  EXPECT_TRUE(records[0].at("hook_checks").empty()) << records[0];
  const std::string failure = records[0].at("failure");
  EXPECT_TRUE(failure.starts_with("the trial's deadline of 300 ms passed")) << failure;
  EXPECT_TRUE(failure.ends_with("the deadline passed during the hook delay before hook check 1")) << failure;
  run.expect_nothing_left();
}

// A listener slower than the settle fails its trial saying how long was waited; a longer
// limit is one option away.
TEST(Explore, ASettleUntilReadyThatRunsOutSaysHowLongItWaited) {
  const testing::ExplorerRun run("no_info", {"--trials", "1", "--settle", "ready=150"});
  EXPECT_EQ(run.result.status, 1) << run.result.out << run.result.err;
  ASSERT_EQ(run.records().size(), 1u);
  const std::string failure = run.records()[0].at("failure");
  EXPECT_TRUE(failure.starts_with("info.json missing 150 ms after the listener started: ")) << failure;
  EXPECT_EQ(run.records()[0].at("settle"), "ready=150");
  EXPECT_NE(run.result.out.find(", settle ready=150, "), std::string::npos) << run.result.out;
}

// Tracing alone changes no verdict; a kill at the send's rename into the inbox reaches the
// product: the message is never sent, and every trial fails.
TEST(Explore, FaultsReachTheProductsOwnSystemCalls) {
  // LeakSanitizer stops a process's threads by tracing them, which a traced product cannot
  // let it do: an instrumented product would end with its fatal error instead of its work.
  testing::Env env;
  if (const char* asan = std::getenv("ASAN_OPTIONS"); asan != nullptr) {
    env.emplace_back("ASAN_OPTIONS", std::string(asan) + ":detect_leaks=0");
  }
  const testing::ExplorerRun traced("", {"--trials", "4", "--jobs", "2", "--hook-delay", "0..30/10", "--seed", "3", "--fault",
                                "all:rename:trace"}, env);
  EXPECT_EQ(traced.result.status, 0) << traced.result.out << traced.result.err;
  EXPECT_TRUE(std::regex_search(traced.result.out,
                                std::regex("\nfaults: all:rename:trace \\(strace [0-9.]+; traced: listener, send, "
                                           "hook-check, stop\\)\n")))
      << traced.result.out;
  for (const nlohmann::json& line : traced.records()) {
    EXPECT_TRUE(line.at("outcome") == "stream" || line.at("outcome") == "hook") << line;
    ASSERT_EQ(line.at("faults").size(), 1u);
    EXPECT_EQ(line.at("faults").at(0).at("fault"), "all:rename:trace");
    EXPECT_TRUE(line.at("faults").at(0).at("delay_ms").is_null());
    // A traced call injects nothing, but the trace sees the product's renames.
    EXPECT_EQ(line.at("faults").at(0).at("fired"), 0);
    EXPECT_GT(line.at("faults").at(0).at("most_calls").get<int>(), 0) << line;
  }
  traced.expect_nothing_left();

  const testing::ExplorerRun killed("", {"--trials", "2", "--jobs", "2", "--seed", "3", "--fault", "send:rename:kill"}, env);
  EXPECT_EQ(killed.result.status, 1) << killed.result.out << killed.result.err;
  const std::vector<nlohmann::json> records = killed.records();
  EXPECT_EQ(records.size(), 2u);
  for (const nlohmann::json& line : records) EXPECT_EQ(line.at("outcome"), "failed") << line;
  EXPECT_NE(killed.result.out.find("fault send:rename:kill"), std::string::npos) << killed.result.out;
  killed.expect_nothing_left();
}

TEST(Explore, UsageErrorsExitTwoOnOneLine) {
  const ExeResult result = run_exe(EXPLORE_EXE, {"--hook-delay", "9..1"});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_TRUE(std::regex_match(result.err, std::regex("skorrel-explore: error: --hook-delay: [^\n]*--help[^\n]*\n")))
      << result.err;
  const ExeResult fault = run_exe(EXPLORE_EXE, {"--fault", "listener:rename:delay=5", "--fault", "lister:rename:kill"});
  EXPECT_EQ(fault.status, 2);
  EXPECT_EQ(fault.err,
            "skorrel-explore: error: --fault: 'lister:rename:kill': the role 'lister' is not listener, send, "
            "hook-check, stop or all (see skorrel-explore --help)\n");
}

TEST(Explore, WhatEveryTrialWouldMeetIsRefusedOnceBeforeAnyTrial) {
  const platform::TempDir files = platform::TempDir::create();
  const std::string missing = (files.path() / "no" / "such").string();
  // Stand-ins for strace on PATH: one too old, one that may not trace here.
  const fs::path old_tracer = files.path() / "old" / "strace";
  const fs::path denied_tracer = files.path() / "denied" / "strace";
  fs::create_directories(old_tracer.parent_path());
  fs::create_directories(denied_tracer.parent_path());
  platform::write_file(old_tracer, "#!/bin/sh\necho 'strace -- version 5.6'\n");
  platform::write_file(denied_tracer, "#!/bin/sh\necho 'strace -- version 6.1'\n[ \"$1\" = -V ] && exit 0\n"
                                      "echo 'strace: test_ptrace_get_syscall_info: PTRACE_TRACEME: Operation not "
                                      "permitted' >&2\nexit 1\n");
  for (const fs::path& tracer : {old_tracer, denied_tracer}) {
    fs::permissions(tracer, fs::perms::owner_exec, fs::perm_options::add);
  }
  struct Case {
    std::vector<std::string> args;
    testing::Env env;
    std::string error;  // the line on standard error, as a pattern
  };
  const std::string HOME_REFUSED =
      "the temporary directory cannot take a trial's home: .*create temporary directory in ";
  const Case cases[] = {
      {{"--morv", missing + "/morv"}, {}, "--morv: spawn " + missing + "/morv: No such file or directory.*"},
      {{"--morv", files.path().string()}, {}, "--morv: spawn " + files.path().string() + ": Permission denied.*"},
      {{"--morv", MORV_EXE}, {{"TMPDIR", missing}}, HOME_REFUSED + missing + ": No such file.*"},
      // A relative one is taken in the working directory, not put aside for /tmp.
      {{"--morv", MORV_EXE}, {{"TMPDIR", "no/such"}},
       HOME_REFUSED + (fs::current_path() / "no" / "such").string() + ": No such file.*"},
      {{"--morv", MORV_EXE, "--plot", missing + "/x.png"}, {}, "--plot: .*" + missing + "/x.png.*No such file.*"},
      {{"--morv", MORV_EXE, "--fault", "listener:renme:kill"}, {}, "--fault: strace: invalid system call 'renme'"},
      {{"--morv", MORV_EXE, "--fault", "listener:rename:trace"}, {{"PATH", missing}},
       "--fault: strace cannot be run \\(.*No such file.*\\); it injects the faults: install Debian's package strace"},
      {{"--morv", MORV_EXE, "--fault", "listener:rename:trace"}, {{"PATH", old_tracer.parent_path().string()}},
       "--fault: strace 5\\.6 is too old to inject faults; 5\\.7 or later is needed"},
      {{"--morv", MORV_EXE, "--fault", "listener:rename:trace"}, {{"PATH", denied_tracer.parent_path().string()}},
       "--fault: strace: test_ptrace_get_syscall_info: PTRACE_TRACEME: Operation not permitted"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--trials", "50", "--record", (files.path() / "trials.jsonl").string()});
    const ExeResult result = run_exe(EXPLORE_EXE, args, c.env);
    if (result.status == 2 && result.err.find("python3-matplotlib") != std::string::npos) continue;
    EXPECT_EQ(result.status, 2) << c.args[1] << "\n" << result.out << result.err;
    EXPECT_EQ(result.out, "") << c.args[1];
    EXPECT_TRUE(std::regex_match(result.err, std::regex("skorrel-explore: error: " + c.error + "\n")))
        << result.err;
    EXPECT_FALSE(fs::exists(files.path() / "trials.jsonl")) << "a trial ran for " << c.args[1];
    EXPECT_FALSE(fs::exists(missing)) << c.args[1];
  }
}

// `skorrel-explore | head -2`: once the reader of its output has gone, no trial starts, the
// running ones end with nothing left behind, the record is closed as stopped, and the exit
// status says the run failed.
TEST(Explore, OutputWhoseReaderHasGoneStopsTheRunWithAFailure) {
  const platform::TempDir homes = platform::TempDir::create();
  const platform::TempDir files = platform::TempDir::create();
  const fs::path record = files.path() / "trials.jsonl";
  const std::string record_arg = record.string();
  platform::Command command(EXPLORE_EXE);
  for (const char* arg : {"--trials", "400", "--jobs", "2", "--hook-delay", "0..50/10", "--morv", MORV_EXE, "--record",
                          record_arg.c_str()}) {
    command.arg(arg);
  }
  command.set_env("TMPDIR", homes.path().string());
  // Listeners that outlive the stop: trials whose children are still there to be ended.
  command.set_env("MORV_FAULT", "ignore_stop");
  command.stdin_mode = platform::Stdio::null;
  command.stdout_mode = platform::Stdio::pipe;
  command.stderr_mode = platform::Stdio::pipe;
  platform::Child explorer = platform::Child::spawn(command);
  {
    platform::Pipe out = *explorer.take_stdout();
    std::string head;
    char buffer[256];
    while (head.find("\nproduct: ") == std::string::npos) {
      const std::size_t got = out.read(buffer, sizeof buffer);
      ASSERT_NE(got, 0u) << "the output ended before the start lines: " << head;
      head.append(buffer, got);
    }
    // Some trials under way when the reader goes.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  const platform::ChildOutput ended = explorer.wait_with_output();
  EXPECT_EQ(ended.code, 1);
  EXPECT_TRUE(std::regex_match(ended.err, std::regex("skorrel-explore: error: write to standard output: [^\n]+\n")))
      << ended.err;
  EXPECT_TRUE(testing::processes_gone("HOME", homes.path().string(), 10)) << "a product process was left running";
  EXPECT_TRUE(fs::is_empty(homes.path())) << "an isolated home was left behind";
  const std::string lines = platform::read_file(record);
  ASSERT_TRUE(lines.ends_with("\n")) << lines;
  EXPECT_EQ(nlohmann::json::parse(lines.substr(lines.rfind('\n', lines.size() - 2) + 1)).at("slice_end"), "stopped");
}

// A run stopped on purpose closes its record saying why, and `report` takes it as the whole
// answer to what was asked: the trials before the stop.
TEST(Explore, ARunStoppedOnPurposeClosesItsRecordSoAndTheReportTakesItAsAnswered) {
  struct Case {
    std::string fault;
    std::vector<std::string> args;
    std::string end;
    std::string words;
    int status;
  };
  const Case cases[] = {
      {"", {"--trials", "100000", "--duration", "1", "--hook-delay", "0"}, "duration", "stopped by --duration", 0},
      {DROP_RACE, {"--trials", "50", "--hook-delay", "25", "--until-violation"}, "until_violation",
       "stopped at a violation", 1},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--jobs", "1", "--quiet"});
    const testing::ExplorerRun run(c.fault, args);
    EXPECT_EQ(run.result.status, c.status) << run.result.out << run.result.err;
    const std::vector<nlohmann::json> lines = run.lines();
    ASSERT_GE(lines.size(), 2u) << run.result.out;
    const std::size_t trials = lines.size() - 1;
    EXPECT_EQ(lines.back().at("slice_end"), c.end) << lines.back();
    EXPECT_EQ(lines.back().at("trials_run"), trials);
    const ExeResult report = run_exe(EXPLORE_EXE, {"report", "--quiet", run.record_path().string()});
    EXPECT_EQ(report.status, c.status) << report.out << report.err;
    EXPECT_NE(report.out.find("\ncomplete as asked: " + c.words + " after " + std::to_string(trials) + " of " +
                              c.args[1] + " trials\n" + std::to_string(trials) + " trials in "),
              std::string::npos)
        << report.out;
    run.expect_nothing_left();
  }
}

// Two slices of one seed run the trials of one whole run, with the same delays; `report`
// over their records prints the end of one run of those trials, and refuses records of
// different explorations.
TEST(Explore, TwoSlicesRunTheTrialsOfOneRunAndTheReportMergesThem) {
  const std::vector<std::string> args{"--trials", "12", "--seed", "8", "--jobs", "2"};
  const auto with = [&](std::vector<std::string> more) {
    more.insert(more.begin(), args.begin(), args.end());
    return more;
  };
  const testing::ExplorerRun whole(CLAIM_LATE, args);
  const testing::ExplorerRun first(CLAIM_LATE, with({"--shard", "1/2"}));
  const testing::ExplorerRun second(CLAIM_LATE, with({"--shard", "2/2"}));
  EXPECT_NE(first.result.out.find(", shard 1/2 (6 of its trials)\n"), std::string::npos) << first.result.out;
  const auto schedule = [](const std::vector<nlohmann::json>& records) {
    std::map<unsigned, unsigned> delays;
    for (const nlohmann::json& line : records) delays[line.at("trial")] = line.at("hook_delay_ms");
    return delays;
  };
  std::map<unsigned, unsigned> sliced = schedule(first.records());
  const std::map<unsigned, unsigned> rest = schedule(second.records());
  EXPECT_EQ(sliced.size(), 6u);
  sliced.insert(rest.begin(), rest.end());
  EXPECT_EQ(sliced, schedule(whole.records()));

  const ExeResult merged = run_exe(EXPLORE_EXE, {"report", first.record_path().string(), second.record_path().string()});
  std::map<std::string, int> outcomes;
  for (const auto* run : {&first, &second}) {
    for (const nlohmann::json& line : run->records()) ++outcomes[line.at("outcome")];
  }
  const bool clean = outcomes["duplicated"] + outcomes["lost"] + outcomes["failed"] == 0;
  EXPECT_EQ(merged.status, clean ? 0 : 1) << merged.out << merged.err;
  const std::string totals = ": " + std::to_string(outcomes["stream"]) + " stream, " + std::to_string(outcomes["hook"]) +
                             " hook, " + std::to_string(outcomes["duplicated"]) + " duplicated, " +
                             std::to_string(outcomes["lost"]) + " lost, " + std::to_string(outcomes["failed"]) +
                             " failed\n";
  EXPECT_TRUE(merged.out.starts_with("skorrel-explore: 12 trials, ")) << merged.out;
  EXPECT_TRUE(std::regex_search(merged.out, std::regex("\n12 trials in [0-9.]+ s \\([0-9.]+ trials/s\\)")))
      << merged.out;
  EXPECT_TRUE(merged.out.ends_with(totals)) << merged.out << totals;
  EXPECT_NE(merged.out.find("\nall                12"), std::string::npos) << merged.out;
  EXPECT_EQ(merged.out.find("complete"), std::string::npos) << merged.out;
  // One slice alone is half an answer: 4, unless what it holds is a violation.
  const ExeResult half = run_exe(EXPLORE_EXE, {"report", "--quiet", first.record_path().string()});
  bool violated = false;
  for (const nlohmann::json& line : first.records()) {
    violated = violated || (line.at("outcome") != "stream" && line.at("outcome") != "hook");
  }
  EXPECT_EQ(half.status, violated ? 1 : 4) << half.out << half.err;
  EXPECT_NE(half.out.find("\nincomplete: slice 2 of 2 missing\n"), std::string::npos) << half.out;

  const ExeResult refused = run_exe(EXPLORE_EXE, {"report", whole.record_path().string(), first.record_path().string()});
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.out, "");
  EXPECT_TRUE(std::regex_match(refused.err, std::regex("skorrel-explore report: error: [^\n]* is a trial of another "
                                                       "exploration than [^\n]*: shard count \"2\", not \"1\"\n")))
      << refused.err;
}

// --quiet leaves out the start lines as well as the table, of a run and of `report` alike:
// the violations, the failed trials and the summary are what is left.
TEST(Explore, QuietPrintsNoStartLinesOfARunOrOfItsReport) {
  const testing::ExplorerRun run("", {"--trials", "2", "--hook-delay", "0", "--quiet"});
  const ExeResult report = run_exe(EXPLORE_EXE, {"report", "--quiet", run.record_path().string()});
  for (const ExeResult* result : {&run.result, &report}) {
    EXPECT_TRUE(result->out.starts_with("violations: ")) << result->out << result->err;
    EXPECT_NE(result->out.find("\nfailed trials: "), std::string::npos) << result->out;
    EXPECT_TRUE(std::regex_search(result->out, std::regex("\n2 trials in [^\n]+\n$"))) << result->out;
  }
}

// A record that cannot be written stops the run with its own status and one line naming the
// file and the system's error: a lost record is no clean run.
TEST(Explore, ARecordThatCannotBeWrittenEndsTheRunWithItsOwnStatus) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const platform::TempDir homes = platform::TempDir::create();
  const ExeResult result = run_exe(EXPLORE_EXE, {"--trials", "50", "--jobs", "1", "--hook-delay", "0", "--morv",
                                                 MORV_EXE, "--record", "/dev/full", "--quiet"},
                                   {{"TMPDIR", homes.path().string()}});
  EXPECT_EQ(result.status, 3) << result.out << result.err;
  EXPECT_TRUE(std::regex_match(result.err, std::regex("skorrel-explore: error: --record: cannot write to /dev/full: "
                                                      "No space left on device \\(os error 28\\); the run stopped, "
                                                      "and the record holds the trials before\n")))
      << result.err;
  // The run stopped at the first lost line, not after its fifty trials.
  EXPECT_FALSE(std::regex_search(result.out, std::regex("\n50 trials in "))) << result.out;
  EXPECT_TRUE(fs::is_empty(homes.path()));
}

// A standard output that cannot take even the start lines: no trial runs, and the record says
// the run stopped before any.
TEST(Explore, AnOutputThatCannotBeWrittenAtAllStopsTheRunBeforeItsFirstTrial) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const platform::TempDir homes = platform::TempDir::create();
  const platform::TempDir files = platform::TempDir::create();
  const fs::path record = files.path() / "trials.jsonl";
  const ExeResult result = run_exe("/bin/sh", {"-c", "exec \"$0\" \"$@\" >/dev/full", EXPLORE_EXE, "--trials", "50",
                                               "--morv", MORV_EXE, "--record", record.string()},
                                   {{"TMPDIR", homes.path().string()}});
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_TRUE(std::regex_match(result.err, std::regex("skorrel-explore: error: write to standard output: [^\n]+\n")))
      << result.err;
  const nlohmann::json closing = nlohmann::json::parse(platform::read_file(record));
  EXPECT_EQ(closing.at("slice_end"), "stopped") << closing;
  EXPECT_EQ(closing.at("trials_run"), 0) << closing;
  EXPECT_TRUE(fs::is_empty(homes.path()));
}

TEST(Explore, PlotsTheOutcomesIntoAnImage) {
  const platform::TempDir files = platform::TempDir::create();
  const fs::path image = files.path() / "outcomes.png";
  const ExeResult result = run_exe(EXPLORE_EXE, {"--trials", "4", "--hook-delay", "0..30/30", "--morv", MORV_EXE,
                                                 "--plot", image.string(), "--quiet"});
  if (result.status == 2 && result.err.find("python3-matplotlib") != std::string::npos) {
    GTEST_SKIP() << "matplotlib is not installed: " << result.err;
  }
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  ASSERT_TRUE(fs::exists(image));
  EXPECT_GT(fs::file_size(image), 1000u);
  EXPECT_EQ(platform::read_file(image).substr(1, 3), "PNG");
}

}  // namespace
}  // namespace skorrel::explore
