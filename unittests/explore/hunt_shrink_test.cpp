// A violation shrunk and confirmed with a runner that decides by hand which trials show it.

#include "explore/hunt_shrink.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "explore/fault.h"
#include "unittests/explore/trial_fixture.h"

namespace skorrel::explore {
namespace {

// A runner whose trials show the violation's fate (a duplicate) when `shows` says so, given
// the trial's settings and its place in its batch; it keeps every batch it was given.
struct ShrinkRunner {
  using Shows = std::function<bool(const TrialSettings&, std::size_t)>;
  ShrinkRunner() = default;
  explicit ShrinkRunner(Shows given) : shows(std::move(given)) {}

  Shows shows;
  std::vector<std::vector<TrialSettings>> batches;
  // Batches of one, the confirmation's, after which it stops (returns nothing).
  std::size_t stop_after_single = ~std::size_t{0};

  RunTrials runner() {
    return [this](const std::vector<TrialSettings>& batch) {
      batches.push_back(batch);
      std::vector<TrialResult> results;
      if (batch.size() == 1 && singles()++ >= stop_after_single) return results;
      for (std::size_t i = 0; i < batch.size(); ++i) {
        const TrialSettings& settings = batch[i];
        const bool dup = shows(settings, i);
        TrialResult result = testing::one_message(settings.number, settings.hook_delay_ms(),
                                                  dup ? Outcome::duplicated : Outcome::stream, 1, dup ? 1 : 0);
        result.settings = settings;
        results.push_back(std::move(result));
      }
      return results;
    };
  }
  std::size_t& singles() { return singles_; }
  std::size_t singles_ = 0;  // batches of one run so far
};

std::vector<std::string> shrink_texts(const std::vector<DrawnFault>& faults) {
  std::vector<std::string> texts;
  for (const DrawnFault& fault : faults) texts.push_back(fault.text());
  return texts;
}

bool shrink_has(const TrialSettings& settings, const std::string& prefix, unsigned at_least = 0) {
  for (const DrawnFault& fault : settings.faults) {
    if (fault.fault.text.starts_with(prefix) && fault.delay_ms >= at_least) return true;
  }
  return false;
}

// A duplicate the search saw at hook delay 30 with two delays drawn from their ranges.
TrialResult shrink_found() {
  TrialResult found = testing::one_message(17, 30, Outcome::duplicated, 1, 1);
  found.settings.faults = {{parse_fault("listener:rename:delay=1..100@2"), 40},
                           {parse_fault("send:write:delay-exit=1..100"), 30}};
  return found;
}

struct ShrinkNumbers {
  std::uint64_t next = 100;
  std::function<std::uint64_t()> counter() {
    return [this] { return next++; };
  }
};

TEST(HuntShrink, DropsAFaultNotNeededAndHalvesADelayWhileItStillReproduces) {
  ShrinkRunner fake{[](const TrialSettings& settings, std::size_t) {
    return shrink_has(settings, "listener:rename:delay=", 10);
  }};
  ShrinkNumbers numbers;
  const std::function<std::uint64_t()> next = numbers.counter();
  const TrialResult found = shrink_found();
  const ShrunkViolation shrunk = shrink_violation(found, fake.runner(), next);
  // The send's delay is not needed; the listener's, halved from 40, reproduces at 20 and at 10,
  // not at 5.
  ASSERT_EQ(shrunk.reproduction.faults.size(), 1u);
  EXPECT_EQ(shrunk.reproduction.faults[0].delay_ms, 10u);
  EXPECT_FALSE(shrunk.reproduction.faults[0].fault.has_dimension());
  // As the reproduction command writes it.
  EXPECT_EQ(shrink_texts(shrunk.reproduction.faults), std::vector<std::string>{"listener:rename:delay=10@2"});
  // Tried at 5, which gave no duplicate.
  std::size_t at_five = 0;
  for (const auto& batch : fake.batches) {
    for (const TrialSettings& settings : batch) {
      if (settings.faults.size() == 1 && settings.faults[0].delay_ms == 5) ++at_five;
    }
  }
  EXPECT_EQ(at_five, SHRINK_ATTEMPTS);
  // Every trial's faults say the delay it injects: what its record and its reproduction show.
  std::set<std::string> disagreeing;
  for (const auto& batch : fake.batches) {
    for (const TrialSettings& settings : batch) {
      for (const DrawnFault& drawn : settings.faults) {
        if (parse_fault(drawn.text()).action.delay.from_ms != drawn.delay_ms) {
          disagreeing.insert(drawn.text() + " injecting " + std::to_string(drawn.delay_ms));
        }
      }
    }
  }
  EXPECT_EQ(disagreeing, std::set<std::string>{});
  // The race and plan stay the violation's.
  EXPECT_EQ(shrunk.reproduction.hook_delay_ms(), 30u);
  EXPECT_EQ(shrunk.reproduction.timing.pulse_interval_ms, found.settings.timing.pulse_interval_ms);
  EXPECT_EQ(shrunk.found.settings.number, 17u);
  EXPECT_EQ(shrunk.confirmed, CONFIRM_RUNS);
  EXPECT_EQ(shrunk.confirm_runs, CONFIRM_RUNS);
}

TEST(HuntShrink, KeepsTheFaultsThatAreNeeded) {
  ShrinkRunner fake{[](const TrialSettings& settings, std::size_t) {
    return shrink_has(settings, "listener:rename:") && shrink_has(settings, "send:write:");
  }};
  ShrinkNumbers numbers;
  const std::function<std::uint64_t()> next = numbers.counter();
  const ShrunkViolation shrunk = shrink_violation(shrink_found(), fake.runner(), next);
  ASSERT_EQ(shrunk.reproduction.faults.size(), 2u);
  EXPECT_TRUE(shrink_has(shrunk.reproduction, "listener:rename:delay="));
  EXPECT_TRUE(shrink_has(shrunk.reproduction, "send:write:delay-exit="));
  // Any delay reproduces: each halved as far as a shrink goes, never to nothing.
  for (const DrawnFault& fault : shrunk.reproduction.faults) {
    EXPECT_GE(fault.delay_ms, 1u);
    EXPECT_LT(fault.delay_ms, 30u);
  }
}

TEST(HuntShrink, AKillIsKeptAsItIsAndADelayBesideItDropped) {
  TrialResult found = testing::one_message(3, 0, Outcome::duplicated, 1, 1);
  found.settings.faults = {{parse_fault("listener:rename:kill@2"), 0}, {parse_fault("send:write:delay=1..80"), 64}};
  ShrinkRunner fake{[](const TrialSettings& settings, std::size_t) { return shrink_has(settings, "listener:rename:kill"); }};
  ShrinkNumbers numbers;
  const std::function<std::uint64_t()> next = numbers.counter();
  const ShrunkViolation shrunk = shrink_violation(found, fake.runner(), next);
  EXPECT_EQ(shrink_texts(shrunk.reproduction.faults), std::vector<std::string>{"listener:rename:kill@2"});
}

TEST(HuntShrink, ASmallerReproductionMustKeepUpWithTheOneItShrinks) {
  // Rates out of each batch of SHRINK_ATTEMPTS: with both faults 5 times, with one of them
  // `alone` times: kept at two in three or more, though below 5; not at half.
  struct Case {
    std::size_t alone;
    std::size_t faults_left;
  };
  for (const Case& c : {Case{1, 2}, Case{2, 2}, Case{3, 2}, Case{4, 1}, Case{5, 1}, Case{0, 2}}) {
    ShrinkRunner fake{[&](const TrialSettings& settings, std::size_t place) {
      return place < (settings.faults.size() == 2 ? 5 : c.alone);
    }};
    ShrinkNumbers numbers;
    const std::function<std::uint64_t()> next = numbers.counter();
    const ShrunkViolation shrunk = shrink_violation(shrink_found(), fake.runner(), next);
    EXPECT_EQ(shrunk.reproduction.faults.size(), c.faults_left) << c.alone << " of " << SHRINK_ATTEMPTS;
  }
}

TEST(HuntShrink, ConfirmsOneTrialAtATimeAndCountsTheReproductions) {
  std::size_t confirmations = 0;
  ShrinkRunner fake;
  // The fourth confirmation does not show the duplicate.
  fake.shows = [&](const TrialSettings& settings, std::size_t) {
    if (fake.batches.back().size() == 1 && ++confirmations == 4) return false;
    return shrink_has(settings, "listener:rename:delay=", 10);
  };
  ShrinkNumbers numbers;
  const std::function<std::uint64_t()> next = numbers.counter();
  const ShrunkViolation shrunk = shrink_violation(shrink_found(), fake.runner(), next);
  EXPECT_EQ(shrunk.confirmed, CONFIRM_RUNS - 1);
  EXPECT_EQ(shrunk.confirm_runs, CONFIRM_RUNS);
  // The shrink's runs in batches, the confirmation's one by one, last, as the reproduction.
  std::size_t shrink_runs = 0;
  std::size_t singles = 0;
  for (const auto& batch : fake.batches) {
    if (batch.size() == 1) {
      ++singles;
      EXPECT_EQ(shrink_texts(batch[0].faults), shrink_texts(shrunk.reproduction.faults));
    } else {
      EXPECT_EQ(singles, 0u) << "a shrinking batch after the confirmation began";
      EXPECT_EQ(batch.size(), SHRINK_ATTEMPTS);
      shrink_runs += batch.size();
    }
  }
  EXPECT_EQ(singles, CONFIRM_RUNS);
  EXPECT_EQ(shrunk.shrink_runs, shrink_runs);
  // Every trial its own number.
  std::set<std::uint64_t> trial_numbers;
  std::size_t trials = 0;
  for (const auto& batch : fake.batches) {
    for (const TrialSettings& settings : batch) {
      trial_numbers.insert(settings.number);
      ++trials;
    }
  }
  EXPECT_EQ(trial_numbers.size(), trials);
}

TEST(HuntShrink, AStoppedRunnerEndsTheConfirmation) {
  ShrinkRunner fake{[](const TrialSettings&, std::size_t) { return true; }};
  fake.stop_after_single = 3;
  ShrinkNumbers numbers;
  const std::function<std::uint64_t()> next = numbers.counter();
  const ShrunkViolation shrunk = shrink_violation(shrink_found(), fake.runner(), next);
  EXPECT_EQ(shrunk.confirm_runs, 3u);
  EXPECT_EQ(shrunk.confirmed, 3u);
}

TEST(HuntShrink, FixedFaultsAtTheDelaysDrawn) {
  const std::vector<DrawnFault> fixed = fixed_faults({{parse_fault("listener:rename:delay=1..100@2"), 37},
                                                      {parse_fault("send:write:delay-exit=5"), 5},
                                                      {parse_fault("hook-check:rename:kill/path=inbox/m"), 0}});
  EXPECT_EQ(shrink_texts(fixed), (std::vector<std::string>{"listener:rename:delay=37@2", "send:write:delay-exit=5",
                                                            "hook-check:rename:kill/path=inbox/m"}));
  ASSERT_EQ(fixed.size(), 3u);
  for (const DrawnFault& fault : fixed) {
    EXPECT_FALSE(fault.fault.has_dimension()) << fault.text();
    EXPECT_EQ(fault.fault.text, fault.text());
  }
  EXPECT_EQ(fixed[0].delay_ms, 37u);
  EXPECT_EQ(fixed[0].fault.action.delay.from_ms, 37u);
  EXPECT_EQ(fixed[0].fault.nth_call, 2u);
  EXPECT_EQ(fixed[2].fault.path, "inbox/m");
}

// A violation shrunk from several of its trials in turn keeps the reproduction that came again
// most often, and asks for another shrink only while none came again half the time.
TEST(HuntShrink, OfSeveralShrinksTheOneThatReproducedMostOftenIsKept) {
  struct Case {
    std::vector<unsigned> confirmed;  // of 10, one shrink each, from trials 11, 12, ...
    std::uint64_t kept_from;
    bool often;
  };
  const std::vector<Case> cases = {
      {{9}, 11, true},  {{5}, 11, true},       {{4}, 11, false},     {{0, 7}, 12, true},
      {{4, 2}, 11, false}, {{4, 4}, 11, false}, {{1, 0, 3}, 13, false},
  };
  for (const Case& c : cases) {
    HuntFinding finding;
    for (std::size_t i = 0; i < c.confirmed.size(); ++i) {
      ShrunkViolation shrunk;
      shrunk.reproduction.faults = {
          {parse_fault("listener:rename:delay=" + std::to_string(i + 1)), static_cast<unsigned>(i + 1)}};
      shrunk.shrink_runs = 20 + static_cast<unsigned>(i);
      shrunk.confirmed = c.confirmed[i];
      shrunk.confirm_runs = CONFIRM_RUNS;
      take_shrink(finding, shrunk, 11 + i);
    }
    const std::size_t kept = c.kept_from - 11;
    EXPECT_EQ(finding.shrinks, c.confirmed.size());
    EXPECT_EQ(finding.shrunk_from, c.kept_from);
    EXPECT_EQ(finding.confirmed, c.confirmed[kept]);
    EXPECT_EQ(finding.shrink_runs, 20 + kept);
    EXPECT_EQ(shrink_texts(finding.reproduction.faults),
              std::vector<std::string>{"listener:rename:delay=" + std::to_string(kept + 1)});
    EXPECT_EQ(reproduces_often(finding.confirmed, finding.confirm_runs), c.often);
  }
  EXPECT_FALSE(reproduces_often(0, 0));
}

}  // namespace
}  // namespace skorrel::explore
