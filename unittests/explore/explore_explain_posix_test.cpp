// --explain against the stand-in: the timeline of a violation run again traced shows the
// calls that made it, in their order, and only those; one that does not come again says so.

#include <algorithm>
#include <filesystem>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/file_io.h"
#include "platform/temp_dir.h"
#include "unittests/explore/explorer_run.h"
#include "unittests/support/run_exe.h"

namespace skorrel::explore {
namespace {

namespace fs = std::filesystem;

// The listing's timeline of the first explained violation: its lines below "  timeline:".
std::vector<std::string> timeline_lines(const std::string& out) {
  std::vector<std::string> lines;
  const std::size_t start = out.find("\n  timeline: reproduced");
  if (start == std::string::npos) return lines;
  std::size_t at = out.find('\n', start + 1) + 1;
  while (at < out.size() && out.compare(at, 4, "    ") == 0) {
    const std::size_t end = out.find('\n', at);
    lines.push_back(out.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// Line `i` with, for a call that shows as two lines (entered, and returned later: a held or
// slowed call), the line of its return.
std::string whole_call(const std::vector<std::string>& lines, std::size_t i) {
  static const std::regex process(" ([0-9]+) +[a-z_0-9]+\\(");
  std::smatch match;
  if (lines[i].find(" entered") == std::string::npos || !std::regex_search(lines[i], match, process)) return lines[i];
  const std::string pid = " " + match[1].str() + " ";
  for (std::size_t next = i + 1; next < lines.size(); ++next) {
    if (lines[next].find(pid) != std::string::npos && lines[next].find("(…)") != std::string::npos) {
      return lines[i] + " " + lines[next];
    }
  }
  return lines[i];
}

// The index of the first line from `from` on that holds every one of `parts`, or nothing.
std::optional<std::size_t> line_with(const std::vector<std::string>& lines, std::vector<std::string> parts,
                                     std::size_t from = 0) {
  for (std::size_t i = from; i < lines.size(); ++i) {
    const std::string call = whole_call(lines, i);
    if (std::all_of(parts.begin(), parts.end(),
                    [&](const std::string& part) { return call.find(part) != std::string::npos; })) {
      return i;
    }
  }
  return std::nullopt;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// The listener's claim held this long: an instrumented product starts its hook check tens of
// milliseconds later, past a shorter hold.
const std::string HELD_CLAIM = testing::SANITIZED_BUILD ? "listener:rename:delay=250" : "listener:rename:delay=60";

struct ExplainCase {
  const char* name;
  const char* morv_fault;
  std::vector<std::string> args;
  // Lines that must follow one another in the timeline, each given by the parts it holds.
  std::vector<std::vector<std::string>> in_order;
  // A file that more than one process's calls must reach, if any.
  std::string shared_file = "";
  // Lines that must be there, in any order with the others: what two processes do within
  // microseconds of each other comes in either order.
  std::vector<std::vector<std::string>> anywhere = {};
};

void PrintTo(const ExplainCase& c, std::ostream* out) { *out << c.name; }

class ExploreExplainedViolation : public ::testing::TestWithParam<ExplainCase> {};

TEST_P(ExploreExplainedViolation, ShowsTheCallsThatMadeItInTheirOrder) {
  const ExplainCase& c = GetParam();
  // A sanitizer's run-time makes writes of its own, which move the count that a kill @N names.
  if (testing::SANITIZED_BUILD && std::string(c.name).starts_with("kill")) GTEST_SKIP() << "counts calls";
  // A claim held on every rename holds the listener's info.json too.
  std::vector<std::string> args{"--seed", "3", "--jobs", "1", "--explain", "1", "--settle", "ready=3000"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const testing::ExplorerRun run(c.morv_fault, args, testing::traced_env());
  const std::string& out = run.result.out;
  EXPECT_EQ(run.result.status, 1) << out << run.result.err;
  const std::vector<std::string> lines = timeline_lines(out);
  ASSERT_FALSE(lines.empty()) << out;
  std::size_t at = 0;
  for (const std::vector<std::string>& parts : c.in_order) {
    const std::optional<std::size_t> found = line_with(lines, parts, at);
    ASSERT_TRUE(found.has_value()) << "no line with " << ::testing::PrintToString(parts) << " from line " << at
                                   << " on:\n"
                                   << joined(lines);
    at = *found + 1;
  }
  for (const std::vector<std::string>& parts : c.anywhere) {
    EXPECT_TRUE(line_with(lines, parts).has_value())
        << "no line with " << ::testing::PrintToString(parts) << " in:\n" << joined(lines);
  }
  if (!c.shared_file.empty()) {
    std::set<std::string> pids;
    const std::regex who(" ([0-9]+) +[a-z_0-9]+\\(");
    for (const std::string& line : lines) {
      std::smatch match;
      if (line.find(c.shared_file) != std::string::npos && std::regex_search(line, match, who)) pids.insert(match[1]);
    }
    EXPECT_GE(pids.size(), 2u) << joined(lines);
  }
  // The record keeps the timeline; `report` shows it again without running anything.
  const std::string record = platform::read_file(run.record_path());
  EXPECT_NE(record.find("{\"explanation\":{\"trial\":"), std::string::npos);
  const testing::ExeResult report = testing::run_exe(EXPLORE_EXE, {"report", "--quiet", run.record_path().string()});
  EXPECT_EQ(timeline_lines(report.out), lines) << report.out << report.err;
  run.expect_nothing_left();
}

INSTANTIATE_TEST_SUITE_P(
    ExploreExplain, ExploreExplainedViolation,
    ::testing::Values(
        // The listener prints, its claim is held; the hook check claims and prints; the
        // listener's claim then finds the message gone.
        ExplainCase{"print_then_claim",
                    "print_then_claim",
                    {"--trials", "3", "--hook-delay", "25", "--fault", HELD_CLAIM},
                    {{"listener", "write(1", "delivery 1: stream"},
                     {"hook check 1", "rename", "= 0"},
                     {"listener", "rename", "ENOENT"}},
                    "",
                    {{"hook check 1", "write(1", "delivery 2: hook check 1"}}},
        // The listener claims, then dies as it prints: the message goes with it.
        ExplainCase{"kill_between_claim_and_print",
                    "",
                    {"--trials", "2", "--hook-delay", "60", "--fault", "listener:write:kill@3"},
                    {{"listener", "rename", "= 0"}, {"listener", "write(1", "killed here"}, {"verdict: lost"}}},
        // Two sends at once write through the one temporary file. Whether two of them
        // overlap in a trial is chance: the trials go on until two did.
        ExplainCase{"shared_tmp",
                    "shared_tmp",
                    {"--trials", "60", "--until-violation", "--hook-delay", "0", "--messages", "8", "--senders", "4"},
                    {{"write", "tmp/send.tmp"}, {"rename", "tmp/send.tmp", "ENOENT"}},
                    "tmp/send.tmp"}),
    [](const ::testing::TestParamInfo<ExplainCase>& info) { return std::string(info.param.name); });

// A product started through an interpreter that loads its modules first: hundreds of calls
// before the product's own work, none of them on the message, all of them left out.
TEST(ExploreExplain, AnInterpretersStartUpIsLeftOutOfTheTimeline) {
  const platform::TempDir dir = platform::TempDir::create();
  const fs::path script = dir.path() / "morv-wrapper";
  platform::write_file(script, "#!/usr/bin/python3\n"
                               "import json, email.parser, http.client, argparse, decimal, os, sys\n"
                               "os.execv(" + nlohmann::json(std::string(MORV_EXE)).dump() +
                                   ", [sys.argv[0]] + sys.argv[1:])\n");
  fs::permissions(script, fs::perms::owner_all);
  // Python's start traced in full takes seconds on a busy machine; ready costs nothing more.
  const testing::ExplorerRun run(
      "print_then_claim",
      {"--morv", script.string(), "--trials", "1", "--seed", "3", "--jobs", "1", "--hook-delay", "25", "--settle",
       "ready=20000", "--fault", "listener:rename:delay=2000", "--explain", "1"},
      testing::traced_env());
  const std::vector<std::string> lines = timeline_lines(run.result.out);
  ASSERT_FALSE(lines.empty()) << run.result.out << run.result.err;
  EXPECT_TRUE(line_with(lines, {"delivery 1: stream"}).has_value()) << joined(lines);
  EXPECT_FALSE(line_with(lines, {"python"}).has_value()) << joined(lines);
  EXPECT_FALSE(line_with(lines, {".py"}).has_value()) << joined(lines);
  const std::regex left_out("listener [0-9]+: ([0-9]+) calls left out");
  std::smatch match;
  const std::string text = joined(lines);
  ASSERT_TRUE(std::regex_search(text, match, left_out)) << text;
  EXPECT_GT(std::stoul(match[1]), 100u) << text;
}

// A violation whose run again never shows it says so, with the runs it tried. The record of a
// product that drops every message, read back as though its fault were not set: the sound
// stand-in that `report` then runs delivers every time.
TEST(ExploreExplain, AViolationThatDoesNotComeAgainSaysSo) {
  const testing::ExplorerRun run("neither", {"--trials", "1", "--hook-delay", "0"});
  ASSERT_EQ(run.result.status, 1) << run.result.out << run.result.err;
  std::string record = platform::read_file(run.record_path());
  for (std::size_t at; (at = record.find("\"morv_fault\":\"neither\"")) != std::string::npos;) {
    record.replace(at, std::string("\"morv_fault\":\"neither\"").size(), "\"morv_fault\":null");
  }
  const fs::path edited = run.files.path() / "sound.jsonl";
  platform::write_file(edited, record);
  testing::Env env = testing::traced_env();
  env.emplace_back("TMPDIR", run.homes.path().string());
  const testing::ExeResult report =
      testing::run_exe(EXPLORE_EXE, {"report", "--quiet", "--explain", edited.string()}, env);
  EXPECT_EQ(report.status, 1) << report.out << report.err;
  EXPECT_TRUE(std::regex_search(report.out, std::regex("\n  timeline: not reproduced in 20 runs \\([0-9.]+ s\\)")))
      << report.out;
  run.expect_nothing_left();
}

TEST(ExploreExplain, IsRefusedAtOnceWhereItCannotWork) {
  const testing::ExeResult no_tracer =
      testing::run_exe(EXPLORE_EXE, {"--explain", "--trials", "1", "--morv", MORV_EXE}, {{"PATH", "/nonexistent"}});
  EXPECT_EQ(no_tracer.status, 2);
  EXPECT_TRUE(no_tracer.err.starts_with("skorrel-explore: error: --explain: strace cannot be run")) << no_tracer.err;
  EXPECT_EQ(no_tracer.out, "");
  const testing::ExeResult picture_alone =
      testing::run_exe(EXPLORE_EXE, {"--timeline-plot", "t.png", "--morv", MORV_EXE});
  EXPECT_EQ(picture_alone.status, 2);
  EXPECT_NE(picture_alone.err.find("--timeline-plot requires --explain"), std::string::npos) << picture_alone.err;
}

}  // namespace
}  // namespace skorrel::explore
