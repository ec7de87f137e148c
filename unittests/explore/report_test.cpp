/*
 * Holds the text a user reads around a run to its wording: the start line made from the options,
 * the list of violations and failures made from the results, and the command that runs a violating
 * trial again. Everything is built from values and no trial runs. Two helpers supply a context and
 * a duplicated trial, which the tests then alter to see what each setting adds to the text.
 */
#include "explore/report.h"

#include <chrono>
#include <vector>

#include <gtest/gtest.h>

#include "unittests/explore/trial_fixture.h"

namespace skorrel::explore {
namespace {

// The braces fill the program, the fault and default options, in that order. The shell is not set
// here, so tests that compare a whole command or its quoting choose one themselves.
ReproductionContext context_of(std::string program, std::string product, std::optional<std::string> morv_fault) {
  ReproductionContext context{std::move(program), std::move(morv_fault), {}};
  context.options.product = std::move(product);
  return context;
}

// A delay of 7 ms is not on the default grid of 0..100/10, so finding it in a command or a listing
// shows that it came from the trial and not from the options.
TrialResult violation(std::uint64_t number) {
  TrialResult result = testing::one_message(number, 7, Outcome::duplicated, 1, 1);
  result.stream_text = "T\n";
  result.hook_text = "T\n";
  return result;
}

TEST(Reproduction, RunsTheTrialsParametersAgainUntilAViolation) {
  // The space in the product's path makes it the one word that needs quotes.
  ReproductionContext context = context_of("/opt/bin/skorrel-explore", "/opt/my morv", std::string("claim_late:30"));
  context.shell = Shell::posix;
  EXPECT_EQ(reproduction_command(violation(1), context),
            "MORV_FAULT=claim_late:30 /opt/bin/skorrel-explore --trials 20 --until-violation --hook-delay 7 "
            "--pulse-interval 10 --settle ready --jobs 1 --morv '/opt/my morv'");
  // Without a fault no variable stands in front, and the command starts with the program.
  ReproductionContext plain = context_of("skorrel-explore", "/m", std::nullopt);
  plain.shell = Shell::posix;
  EXPECT_TRUE(reproduction_command(violation(1), plain).starts_with("skorrel-explore --trials 20"));
  // What the run was held to and ran under goes with it.
  ReproductionContext held = plain;
  held.options.expect = Guarantee::at_most_once;
  held.options.one_cpu = true;
  held.options.hogs = 3;
  EXPECT_TRUE(reproduction_command(violation(1), held).ends_with(" --morv /m --expect at-most-once --cpu one --hogs 3"))
      << reproduction_command(violation(1), held);
  // A linger other than the pulse interval's default goes with it too.
  TrialResult lingered = violation(1);
  lingered.settings.timing.linger = std::chrono::milliseconds(500);
  EXPECT_TRUE(reproduction_command(lingered, plain).ends_with(" --linger 500")) << reproduction_command(lingered, plain);
}

TEST(StartLine, NamesTheGuaranteeAndTheContentionWhenNotTheDefaults) {
  Options options;
  options.product = "/m";
  options.seed = 4;
  EXPECT_EQ(start_line(options),
            "skorrel-explore: 200 trials, hook delay 0..100/10 ms, pulse interval 10 ms, settle ready, 2 jobs, seed 4\n"
            "product: /m\n");
  options.expect = Guarantee::at_least_once;
  options.one_cpu = true;
  options.hogs = 1;
  EXPECT_EQ(start_line(options).substr(0, start_line(options).find('\n')),
            "skorrel-explore: 200 trials, hook delay 0..100/10 ms, pulse interval 10 ms, settle ready, 2 jobs, seed 4, "
            "expect at-least-once, cpu one, 1 hog");
  // Nine digits show that the seconds are printed whole, not shortened to something like
  // 1.23457e+08.
  options.duration_s = 123456789;
  EXPECT_TRUE(start_line(options).starts_with("skorrel-explore: 200 trials or 123456789 s, ")) << start_line(options);
  options.duration_s.reset();
  // Zero is a value that was given, unlike the unset linger above, which the start line leaves
  // out.
  options.linger = std::chrono::milliseconds(0);
  EXPECT_TRUE(start_line(options).starts_with(
      "skorrel-explore: 200 trials, hook delay 0..100/10 ms, pulse interval 10 ms, settle ready, 2 jobs, seed 4, "
      "expect at-least-once, cpu one, 1 hog, linger 0 ms\n"));
}

// Under at-most-once a lost message is no violation; a duplicated one still is.
TEST(Violations, AreTheBreachesOfTheGuaranteeAskedFor) {
  TrialResult lost = violation(1);
  // The counts stay at one and one, so the 0 violations below show that the trial's outcome
  // decides and not its counts.
  lost.outcome = Outcome::lost;
  ReproductionContext context = context_of("skorrel-explore", "/m", std::nullopt);
  context.options.expect = Guarantee::at_most_once;
  EXPECT_TRUE(format_violations({lost}, context).starts_with("violations: 0\n"));
  EXPECT_TRUE(format_violations({violation(2)}, context).starts_with("violations: 1\n- trial 2: duplicated"));
}

TEST(Violations, ListsTheFirstTenAndCountsTheRestAndFailuresApart) {
  std::vector<TrialResult> results;
  for (std::uint64_t n = 1; n <= 12; ++n) results.push_back(violation(n));
  TrialResult failed;
  failed.settings.number = 13;
  failed.settings.timing.hook_delay = std::chrono::milliseconds(0);
  failed.settings.timing.pulse_interval_ms = 0;
  failed.settings.timing.settle = Settle::ready();
  failed.outcome = Outcome::failed;
  // Each line of a failure has to appear indented under its trial, not just the first.
  failed.failure = "line one\nline two";
  results.push_back(failed);
  TrialResult fine;
  fine.settings.number = 14;
  fine.outcome = Outcome::stream;
  results.push_back(fine);

  ReproductionContext context = context_of("skorrel-explore", "/m", std::nullopt);
  context.shell = Shell::posix;
  const std::string text = format_violations(results, context);
  EXPECT_TRUE(text.starts_with("violations: 12\n- trial 1: duplicated, hook delay 7 ms, pulse interval 10 ms, "
                               "settle ready\n  stream_count=1 hook_count=1\n  stream stdout: \"T\\n\"\n"
                               "  hook stdout: \"T\\n\"\n  reproduce: skorrel-explore --trials 20"))
      << text;
  // The limit falls between trials 10 and 11: the first is still listed, the second only counted,
  // and 12 - 10 = 2 gives the number left out.
  EXPECT_NE(text.find("- trial 10: "), std::string::npos);
  EXPECT_EQ(text.find("- trial 11: "), std::string::npos);
  EXPECT_NE(text.find("  ... and 2 more\nfailed trials: 1\n- trial 13: hook delay 0 ms, pulse interval 0 ms, settle "
                      "ready\n  line one\n  line two\n"),
            std::string::npos)
      << text;
  // A trial that kept the guarantee is neither a violation nor a failure, so its number appears
  // nowhere.
  EXPECT_EQ(text.find("trial 14"), std::string::npos);
}

}  // namespace
}  // namespace skorrel::explore
