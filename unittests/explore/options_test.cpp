/*
 * Checks how the words of a command line become explorer options, a help text or a usage error on
 * one line. `parse_command_line` gets the words together with a `Defaults` value, so what would
 * depend on the machine is fixed here, and it gives back an action, the options and a text. Tests
 * look at the action before the options of a run. One test goes on to `shard_trials` and
 * `shard_trial_number`, which share out the trials among the slices.
 */
#include "explore/options.h"

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace skorrel::explore {
namespace {

// 99 and /built/morv must come back as seed and product when no option gives them. The last value
// is the job index, absent here, so `--shards` is an error unless a test sets the index in a copy.
const Defaults DEFAULTS{3, 99, "/built/morv", std::nullopt};

TEST(CommandLine, DefaultsAreTheIssuedOnes) {
  const CommandLine parsed = parse_command_line({}, DEFAULTS);
  // Ends the test when parsing failed and prints the parser's message, as the checks on the
  // options would then mean nothing.
  ASSERT_EQ(parsed.action, CommandLine::Action::run) << parsed.text;
  const Options& o = parsed.options;
  EXPECT_EQ(o.trials, 200u);
  EXPECT_FALSE(o.duration_s);
  EXPECT_FALSE(o.until_violation);
  EXPECT_EQ(o.jobs, 6u);
  EXPECT_EQ(o.hook_delay.text(), "0..100/10");
  EXPECT_EQ(o.pulse_interval_ms, 10u);
  EXPECT_EQ(o.settle, Settle::ready());
  EXPECT_EQ(o.seed, 99u);
  EXPECT_EQ(o.product, "/built/morv");
  EXPECT_FALSE(o.record);
  EXPECT_FALSE(o.plot);
  EXPECT_FALSE(o.quiet);
  EXPECT_EQ(o.expect, Guarantee::exactly_once);
  EXPECT_FALSE(o.one_cpu);
  EXPECT_EQ(o.hogs, 0u);
  EXPECT_EQ(o.plan.messages, 1u);
  EXPECT_EQ(o.plan.senders, 1u);
  EXPECT_EQ(o.plan.hook_checks, 1u);
}

TEST(CommandLine, TakesEveryOption) {
  const CommandLine parsed = parse_command_line(
      {"--trials", "20", "--duration", "1.5", "--until-violation", "--jobs", "1", "--hook-delay", "7",
       "--pulse-interval", "25", "--settle", "250", "--seed", "18446744073709551615", "--morv", "/x/morv",
       "--record", "r.jsonl", "--plot", "p.svg", "--quiet", "--deadline", "1500", "--expect", "at-most-once",
       "--cpu", "one", "--hogs", "3", "--messages", "6", "--senders", "3", "--hook-checks", "2"},
      DEFAULTS);
  ASSERT_EQ(parsed.action, CommandLine::Action::run) << parsed.text;
  const Options& o = parsed.options;
  EXPECT_EQ(o.trials, 20u);
  EXPECT_EQ(o.duration_s, 1.5);
  EXPECT_TRUE(o.until_violation);
  EXPECT_EQ(o.jobs, 1u);
  EXPECT_EQ(o.hook_delay.text(), "7");
  EXPECT_EQ(o.pulse_interval_ms, 25u);
  EXPECT_EQ(o.settle, Settle::pause(std::chrono::milliseconds(250)));
  // A settle until ready with a limit of its own, written back as it was given.
  const CommandLine ready = parse_command_line({"--settle", "ready=2000"}, DEFAULTS);
  EXPECT_EQ(ready.options.settle, Settle::ready(std::chrono::milliseconds(2000))) << ready.text;
  EXPECT_EQ(ready.options.settle.text(), "ready=2000");
  // The default setting has to survive being written and read back too, not just one given with a
  // limit.
  EXPECT_EQ(parse_settle(Settle::ready().text()), Settle::ready());
  // The largest 64-bit value, 2^64 - 1: a seed that passed through a signed or narrower type would
  // come out changed.
  EXPECT_EQ(o.seed, 18446744073709551615u);
  EXPECT_EQ(o.product, "/x/morv");
  EXPECT_EQ(o.record, "r.jsonl");
  EXPECT_EQ(o.plot, "p.svg");
  EXPECT_TRUE(o.quiet);
  EXPECT_EQ(o.deadline_ms, 1500u);
  EXPECT_EQ(o.expect, Guarantee::at_most_once);
  EXPECT_TRUE(o.one_cpu);
  EXPECT_EQ(o.hogs, 3u);
  EXPECT_EQ(o.plan.messages, 6u);
  EXPECT_EQ(o.plan.senders, 3u);
  EXPECT_EQ(o.plan.hook_checks, 2u);
}

struct BadCase {
  std::vector<std::string> args;
  std::string names;  // what the one-line message must name
};

// GoogleTest finds this through argument-dependent lookup and shows a failing case by its
// arguments. Without it the parameter would be printed as raw bytes.
void PrintTo(const BadCase& c, std::ostream* out) {
  for (const std::string& arg : c.args) *out << arg << ' ';
}

class BadCommandLine : public ::testing::TestWithParam<BadCase> {};

// `names` may stand anywhere in the text, so a case can ask for the option alone or for the reason
// as well. A newline fails the test even at the very end.
TEST_P(BadCommandLine, IsAUsageErrorOnOneLineNamingTheOption) {
  const CommandLine parsed = parse_command_line(GetParam().args, DEFAULTS);
  EXPECT_EQ(parsed.action, CommandLine::Action::usage_error);
  EXPECT_NE(parsed.text.find(GetParam().names), std::string::npos) << parsed.text;
  EXPECT_EQ(parsed.text.find('\n'), std::string::npos) << parsed.text;
}

// Some cases hold a trap. -18446744073709551615 would wrap to 1 as an unsigned 64-bit number, and
// 1e400 is beyond a double. `x.svg` and `./x.svg` are one file under two spellings. A slice
// without a seed is refused under the name `--seed`, the option to add. With 3 trials in 10
// slices, slice 5 would have nothing to run. Tests are named by index because GoogleTest allows
// only letters, digits and underscores there, and the names must be unique.
INSTANTIATE_TEST_SUITE_P(
    Table, BadCommandLine,
    ::testing::Values(BadCase{{"--trials", "0"}, "--trials"}, BadCase{{"--trials", "many"}, "--trials"},
                      BadCase{{"--jobs", "0"}, "--jobs"}, BadCase{{"--duration", "-1"}, "--duration"},
                      BadCase{{"--hook-delay", "9..1"}, "--hook-delay"},
                      BadCase{{"--pulse-interval", "0"}, "--pulse-interval"},
                      BadCase{{"--settle", "soon"}, "--settle"}, BadCase{{"--settle", "-5"}, "--settle"},
                      BadCase{{"--settle", "ready="}, "--settle"}, BadCase{{"--settle", "ready=60001"}, "--settle"},
                      BadCase{{"--seed", "-1"}, "--seed"}, BadCase{{"--plot", "out.pdf"}, "--plot"},
                      BadCase{{"--morv", ""}, "--morv"}, BadCase{{"--bogus"}, "--bogus"},
                      BadCase{{"--trials"}, "--trials"}, BadCase{{"stray"}, "stray"},
                      BadCase{{"--expect", "exactly_once"}, "--expect"}, BadCase{{"--cpu", "two"}, "--cpu"},
                      BadCase{{"--hogs", "-1"}, "--hogs"}, BadCase{{"--hogs", "1025"}, "--hogs"},
                      BadCase{{"--shard", "0/2", "--seed", "1"}, "--shard"},
                      BadCase{{"--shard", "3/2", "--seed", "1"}, "--shard"},
                      BadCase{{"--shard", "1", "--seed", "1"}, "--shard"},
                      BadCase{{"--shard", "1/2"}, "--seed"},
                      BadCase{{"--shard", "1/2", "--shards", "2", "--seed", "1"}, "--shards"},
                      BadCase{{"--shards", "2", "--seed", "1"}, "JOB_COMPLETION_INDEX"},
                      BadCase{{"--messages", "0"}, "--messages"}, BadCase{{"--hook-checks", "0"}, "--hook-checks"},
                      BadCase{{"--messages", "2", "--senders", "3"}, "--senders"},
                      // Decimal numbers within range only, whatever CLI11 would convert.
                      BadCase{{"--trials=-18446744073709551615"}, "--trials"}, BadCase{{"--trials", "0x10"}, "--trials"},
                      BadCase{{"--jobs", "+4"}, "--jobs"}, BadCase{{"--linger", "60001"}, "--linger"},
                      BadCase{{"--duration", "nan"}, "--duration"}, BadCase{{"--duration", "inf"}, "--duration"},
                      BadCase{{"--duration", "0"}, "--duration"}, BadCase{{"--duration", "1e400"}, "--duration"},
                      BadCase{{"--record", "--quiet"}, "--record: '--quiet' is an option"},
                      BadCase{{"--plot", "--record"}, "--plot"},
                      BadCase{{"--record", "x.svg", "--plot", "./x.svg"}, "--record and --plot: both name"},
                      BadCase{{"--trials", "3", "--shard", "5/10", "--seed", "1"}, "--shard: slice 5 of 10 holds no trial"}),
    [](const ::testing::TestParamInfo<BadCase>& info) { return "case" + std::to_string(info.index); });

TEST(CommandLine, ASliceComesFromShardOrFromTheJobIndexAndCoversItsShareOfTheTrials) {
  // Ten trials in 3 slices are dealt out in turn: slice 1 takes 1, 4, 7 and 10, slice 2 takes 2, 5
  // and 8, slice 3 takes 3, 6 and 9. The third trial of slice 2 is 2 + (3 - 1) * 3 = 8.
  const CommandLine given = parse_command_line({"--shard", "2/3", "--seed", "5", "--trials", "10"}, DEFAULTS);
  ASSERT_EQ(given.action, CommandLine::Action::run) << given.text;
  EXPECT_EQ(given.options.shard, 2u);
  EXPECT_EQ(given.options.shard_count, 3u);
  EXPECT_EQ(shard_trials(given.options), 3u);  // 2, 5, 8
  EXPECT_EQ(shard_trial_number(given.options, 3), 8u);

  Defaults indexed = DEFAULTS;
  indexed.job_completion_index = "2";
  const CommandLine job = parse_command_line({"--shards", "3", "--seed", "5", "--trials", "10"}, indexed);
  ASSERT_EQ(job.action, CommandLine::Action::run) << job.text;
  EXPECT_EQ(job.options.shard, 3u);  // the index counts from 0
  EXPECT_EQ(shard_trials(job.options), 3u);  // 3, 6, 9
  // Index 3 would mean slice 4 of 3, which must be refused and not wrapped round to slice 1.
  indexed.job_completion_index = "3";
  EXPECT_EQ(parse_command_line({"--shards", "3", "--seed", "5"}, indexed).action, CommandLine::Action::usage_error);

  // Every trial in exactly one slice, whatever the count.
  for (const std::uint64_t trials : {1u, 7u, 12u}) {
    for (const unsigned count : {1u, 2u, 5u, 13u}) {
      // Slot 0 stays unused because trials count from 1. `at` throws for a number above `trials`,
      // so a slice that reaches too far fails the test instead of writing outside the vector.
      std::vector<int> runs(trials + 1, 0);
      for (unsigned shard = 1; shard <= count; ++shard) {
        Options options;
        options.trials = trials;
        options.shard = shard;
        options.shard_count = count;
        // With 7 trials in 13 slices, slices 8 to 13 hold none, and their count must be 0 for this
        // loop to pass them by.
        for (std::uint64_t k = 1; k <= shard_trials(options); ++k) ++runs.at(shard_trial_number(options, k));
      }
      for (std::uint64_t n = 1; n <= trials; ++n) EXPECT_EQ(runs[n], 1) << n << " of " << trials << " in " << count;
    }
  }
}

TEST(CommandLine, HelpListsTheOptions) {
  const CommandLine parsed = parse_command_line({"--help"}, DEFAULTS);
  ASSERT_EQ(parsed.action, CommandLine::Action::help);
  // Looks for the names as plain substrings, so the wording and layout of the help can change
  // without breaking this test.
  for (const char* option : {"--trials", "--duration", "--until-violation", "--jobs", "--hook-delay",
                             "--pulse-interval", "--settle", "--seed", "--morv", "--record", "--plot", "--quiet",
                             "--expect", "--cpu", "--hogs"}) {
    EXPECT_NE(parsed.text.find(option), std::string::npos) << option;
  }
}

}  // namespace
}  // namespace skorrel::explore
