// What a hunt prints at its end, from arms and findings made by hand.

#include "explore/hunt_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "explore/fault.h"

namespace skorrel::explore {
namespace {

// Builds arms, their counts and findings by hand, without running a trial, and compares the
// report's strings and cells with expected ones. Faults are written as text and parsed, then
// report_state or report_kill attaches outcomes to them. The smaller tests check the place of a
// fault, the conclusion about guarantees and the heat cells by themselves. The text tests render
// the one report_summary with a fixed context, and use report_line to pick single lines from the
// result.
HuntArm report_arm(HuntArm::Kind kind, const std::string& text) {
  return {kind, {parse_fault(text)}, MessagePhase::in_flight, {}, {}, {}};
}

// An arm with these outcomes, of which `violations` broke the guarantee and `changed` changed.
HuntArmState report_state(HuntArm arm, std::vector<std::pair<Outcome, std::uint64_t>> outcomes,
                          std::uint64_t violations = 0, std::uint64_t changed = 0) {
  // The trials are the sum of the counts: 3 stream and 1 lost make 4. Violations and changes are
  // not derived from the outcomes, so a caller that passes {lost, 4} alone has an arm with no
  // violations.
  HuntArmState state;
  state.arm = std::move(arm);
  for (const auto& [outcome, count] : outcomes) {
    state.stats.outcomes[static_cast<std::size_t>(outcome)] += count;
    state.stats.trials += count;
  }
  state.stats.violations = violations;
  state.stats.changed = changed;
  state.next_index = state.stats.trials;
  return state;
}

// A kill at "role:call@N" with these outcomes.
HuntArmState report_kill(const std::string& place, std::vector<std::pair<Outcome, std::uint64_t>> outcomes) {
  // The action goes before the "@": "listener:rename@3" becomes "listener:rename:kill@3", and
  // "send:write" becomes "send:write:kill". The arm's violations and changes stay 0, even when its
  // outcomes are lost or duplicated.
  const std::size_t at = place.find('@');
  const std::string text = place.substr(0, at) + ":kill" + (at == std::string::npos ? "" : place.substr(at));
  return report_state(report_arm(HuntArm::Kind::kill, text), std::move(outcomes));
}

TEST(HuntReportPlaces, ThePlaceOfAFaultWithoutItsAction) {
  struct Case {
    const char* fault;
    const char* place;
  };
  // The action goes with its value, while the "@" count and the path stay, also when they follow
  // the action directly: "delay-exit=5@2/path=info.json" leaves "@2/path=info.json".
  for (const Case& c : {Case{"listener:rename:kill@3", "listener:rename@3"},
                        Case{"send:write:error=EIO/path=tmp/m", "send:write/path=tmp/m"},
                        Case{"hook-check:rename:delay=1..100", "hook-check:rename"},
                        Case{"stop:openat:delay-exit=5@2/path=info.json", "stop:openat@2/path=info.json"}}) {
    EXPECT_EQ(fault_place(parse_fault(c.fault)), c.place) << c.fault;
  }
}

TEST(HuntReportGuarantees, TheConclusionFromWhatTheKillsDid) {
  // Every trial of this arm lost the message, but by a delay. It is put beside kills to show that
  // only kills decide the conclusion.
  const HuntArmState lost_delay =
      report_state(report_arm(HuntArm::Kind::delay, "listener:rename:delay=1..100@3"), {{Outcome::lost, 4}}, 4, 4);
  struct Case {
    std::vector<HuntArmState> arms;
    std::string conclusion;
  };
  // One bad trial decides for a whole place: 1 lost of 3 already rules out exactly-once. Losses
  // alone leave at-most-once, duplicates alone leave at-least-once, and both together leave
  // neither, even when they come from one place. A failed trial counts against nothing, and a kill
  // arm without trials is no crash point tried. Places are named in the order of the arms.
  const std::vector<Case> cases = {
      {{}, "no crash point tried"},
      {{report_kill("listener:rename@3", {}), lost_delay}, "no crash point tried"},
      {{report_kill("listener:rename@3", {{Outcome::stream, 2}, {Outcome::failed, 1}}),
        report_kill("listener:unlink@4", {{Outcome::hook, 3}}), lost_delay},
       "keeps exactly-once at every crash point tried"},
      {{report_kill("listener:rename@3", {{Outcome::stream, 2}, {Outcome::lost, 1}}),
        report_kill("listener:unlink@4", {{Outcome::hook, 3}}), report_kill("send:write@2", {{Outcome::lost, 1}})},
       "keeps at-most-once at every crash point tried; loses the message when killed at listener:rename@3, "
       "send:write@2"},
      {{report_kill("listener:rename@3", {{Outcome::stream, 3}}),
        report_kill("listener:unlink@4", {{Outcome::duplicated, 2}, {Outcome::hook, 1}})},
       "keeps at-least-once at every crash point tried; duplicates the message when killed at listener:unlink@4"},
      {{report_kill("listener:rename@3", {{Outcome::lost, 1}, {Outcome::duplicated, 1}}),
        report_kill("listener:unlink@4", {{Outcome::duplicated, 2}})},
       "keeps neither at-most-once nor at-least-once: duplicates the message when killed at listener:rename@3, "
       "listener:unlink@4; loses it when killed at listener:rename@3"},
  };
  for (const Case& c : cases) EXPECT_EQ(guarantee_conclusion(c.arms), c.conclusion);
}

TEST(HuntReportHeat, EveryArmOfOneFaultTried) {
  // With two faults, a result cannot be put down to one place, so this arm must give no cell
  // although it has 3 trials.
  HuntArm two{HuntArm::Kind::combined,
              {parse_fault("listener:rename:delay=1..9"), parse_fault("send:write:delay=1..9")},
              MessagePhase::in_flight,
              {},
              {},
              {}};
  const std::vector<HuntArmState> arms = {
      report_state(HuntArm{}, {{Outcome::stream, 12}}),
      report_state(report_arm(HuntArm::Kind::delay, "listener:rename:delay=1..100@3"), {{Outcome::lost, 1}, {Outcome::hook, 3}}, 1, 2),
      report_state(report_arm(HuntArm::Kind::kill, "send:write:kill"), {}),
      report_state(std::move(two), {{Outcome::stream, 3}}),
      report_state(report_arm(HuntArm::Kind::error, "send:write:error=EIO"), {{Outcome::failed, 3}}, 0, 3),
  };
  const std::vector<HeatCell> cells = heat_cells(arms);
  const auto fields = [](const HeatCell& cell) {
    return std::make_tuple(cell.place, cell.action, cell.trials, cell.violations, cell.changed);
  };
  // Of the five arms, the one without a fault, the one without trials and the one with two faults
  // drop out. The cell's action is the bare "delay" or "error", without the range or the error's
  // name.
  ASSERT_EQ(cells.size(), 2u);
  EXPECT_EQ(fields(cells[0]), fields({"listener:rename@3", "delay", 4, 1, 2}));
  EXPECT_EQ(fields(cells[1]), fields({"send:write", "error", 3, 0, 3}));
}

ReproductionContext report_context() {
  ReproductionContext context{"skorrel-explore", std::nullopt, {}};
  context.options.product = "/opt/morv";
  // Fixed, so that the expected command lines do not depend on the platform that runs the test.
  context.shell = Shell::posix;
  return context;
}

// `delay_ms` is the delay that the trial drew. The report prints it in place of the fault's range:
// "delay=1..100" with 44 comes out as "delay=44".
TrialSettings report_reproduction(const std::string& fault, unsigned delay_ms) {
  TrialSettings settings;
  settings.timing.hook_delay = std::chrono::milliseconds(20);
  settings.timing.pulse_interval_ms = 100;
  settings.timing.settle = Settle::ready();
  settings.timing.linger = default_linger(100);
  settings.faults = {{parse_fault(fault), delay_ms}};
  return settings;
}

// The arms are deliberately not in the order of the expected table, so the report has to sort
// them. The tests' expected strings rest on these numbers; a change here needs a change there.
HuntSummary report_summary() {
  HuntSummary summary;
  summary.arms = {
      report_state(HuntArm{}, {{Outcome::stream, 12}}),
      // A quarter of its trials violate.
      report_state(report_arm(HuntArm::Kind::delay, "send:write:delay=1..100"),
                   {{Outcome::stream, 3}, {Outcome::lost, 1}}, 1, 1),
      // Three in four.
      report_state(report_arm(HuntArm::Kind::delay, "listener:rename:delay=1..100@2"),
                   {{Outcome::duplicated, 3}, {Outcome::stream, 1}}, 3, 3),
      // None, but half of them changed.
      report_state(report_arm(HuntArm::Kind::delay, "hook-check:rename:delay-exit=1..100"),
                   {{Outcome::hook, 2}, {Outcome::stream, 2}}, 0, 2),
      report_state(report_arm(HuntArm::Kind::kill, "listener:unlink:kill@4"),
                   {{Outcome::lost, 1}, {Outcome::stream, 2}}, 0, 1),
      // Never tried.
      report_state(report_arm(HuntArm::Kind::kill, "listener:openat:kill@1"), {}),
  };
  HuntFinding shrunk;
  // Has to be the text of an arm above: "3 of its 4 trials" comes from that arm's counts, as the
  // finding itself does not hold them.
  shrunk.arm = "listener:rename:delay=1..100@2";
  shrunk.outcome = Outcome::duplicated;
  shrunk.trial = 17;
  shrunk.search_trials = 20;
  // Seconds are printed with one decimal: 3.46 becomes 3.5, the other finding's 5 becomes 5.0, and
  // the elapsed 12.04 becomes 12.0.
  shrunk.seconds = 3.46;
  shrunk.reproduction = report_reproduction("listener:rename:delay=10@2", 10);
  shrunk.shrink_runs = 18;
  shrunk.confirmed = 9;
  shrunk.confirm_runs = 10;
  // Its shrink and confirm counts are left at their defaults, which is what makes the report write
  // "reproduce (not shrunk)".
  HuntFinding unshrunk;
  unshrunk.arm = "send:write:delay=1..100";
  unshrunk.outcome = Outcome::lost;
  unshrunk.trial = 30;
  unshrunk.search_trials = 31;
  unshrunk.seconds = 5;
  unshrunk.reproduction = report_reproduction("send:write:delay=1..100", 44);
  summary.findings = {shrunk, unshrunk};
  summary.search_trials = 36;
  summary.other_trials = 40;
  summary.elapsed_s = 12.04;
  return summary;
}

// The line of `text` that starts with `start`, or nothing.
std::string report_line(const std::string& text, const std::string& start) {
  // Only the start of a line is compared, and the first match wins. A last line without a newline
  // is still looked at, after which the loop ends. An empty result means that no line matched.
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (line.starts_with(start)) return line;
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return "";
}

TEST(HuntReportText, FaultPointsByViolationShareThenByChange) {
  const std::string text = hunt_report_text(report_summary(), report_context());
  EXPECT_NE(text.find("fault points: 5 of 6 tried, by violation share\n"), std::string::npos) << text;
  const std::size_t table = text.find("fault points:");
  const std::size_t map = text.find("guarantee map:");
  ASSERT_LT(table, map);
  // Cut off before the guarantee map, because "listener:unlink@4" has a row there too and would be
  // found twice.
  const std::string points = text.substr(table, map - table);
  std::vector<std::size_t> rows;
  // The order follows from the shares: 3 of 4 violate, then 1 of 4. The others have no violations
  // and go by change: 2 of 4, then 1 of 3, then 0 of 12. The space after each name keeps "@2" from
  // matching a longer number such as "@20".
  for (const char* place : {"listener:rename@2 ", "send:write ", "hook-check:rename ", "listener:unlink@4 ", "no fault "}) {
    rows.push_back(points.find(std::string("\n") + place));
    // Needed beside the sorted check: npos is the largest value, so a missing last row would still
    // look sorted.
    EXPECT_NE(rows.back(), std::string::npos) << place << " in\n" << points;
  }
  EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end())) << points;
  // The arm that was never tried has no row; it is the sixth in "5 of 6 tried".
  EXPECT_EQ(points.find("listener:openat"), std::string::npos) << points;
  // A row's counts: trials, each outcome, violations, changed.
  const std::string row = report_line(points, "listener:rename@2 ");
  std::vector<std::string> cells;
  // Splits at runs of spaces, so the widths of the columns do not matter.
  for (std::size_t at = 0; at < row.size();) {
    const std::size_t start = row.find_first_not_of(' ', at);
    if (start == std::string::npos) break;
    const std::size_t end = row.find(' ', start);
    cells.push_back(row.substr(start, end == std::string::npos ? std::string::npos : end - start));
    at = end == std::string::npos ? row.size() : end;
  }
  // The "@2" stands with the place and the action keeps its range, unlike in a heat cell. After
  // the 4 trials, the 1 is the stream outcome and the first 3 the duplicated one; the last two are
  // violations and changes.
  EXPECT_EQ(cells, (std::vector<std::string>{"listener:rename@2", "delay=1..100", "4", "1", "0", "3", "0", "0", "3", "3"}));
  // Quiet: no table.
  HuntSummary quiet = report_summary();
  quiet.options.quiet = true;
  EXPECT_EQ(hunt_report_text(quiet, report_context()).find("fault points:"), std::string::npos);
}

TEST(HuntReportText, TheGuaranteeMapOfTheCrashPointsTried) {
  const std::string text = hunt_report_text(report_summary(), report_context());
  const std::size_t map = text.find("guarantee map: what a kill did at each crash point\n");
  ASSERT_NE(map, std::string::npos) << text;
  // Starts at the map, since the table above also has a row for "listener:unlink@4" that
  // report_line would find first.
  const std::string rest = text.substr(map);
  const std::string row = report_line(rest, "listener:unlink@4");
  EXPECT_FALSE(row.empty()) << rest;
  EXPECT_TRUE(report_line(rest, "listener:openat@1").empty()) << rest;
  // The delay at listener:rename duplicated the message in 3 trials, yet the conclusion is
  // at-most-once: the kill at listener:unlink lost it once and no kill duplicated it.
  EXPECT_NE(rest.find("keeps at-most-once at every crash point tried; loses the message when killed at "
                      "listener:unlink@4\n"),
            std::string::npos)
      << rest;
}

TEST(HuntReportText, FindingsWithTheirReproductions) {
  const std::string text = hunt_report_text(report_summary(), report_context());
  // Counts the findings, not the violating trials, of which the arms have 1 + 3 = 4.
  EXPECT_NE(text.find("\nviolations: 2\n"), std::string::npos) << text;
  EXPECT_EQ(report_line(text, "- duplicated at listener:rename:delay=1..100@2:"),
            "- duplicated at listener:rename:delay=1..100@2: first in trial 17, after 20 trials of the search and "
            "3.5 s; 3 of its 4 trials");
  // The space at the end matters: without the "s " this would also match the line of the finding
  // that was not shrunk.
  const std::string shrunk = report_line(text, "  reproduces ");
  EXPECT_TRUE(shrunk.starts_with("  reproduces 9 of 10 (shrunk in 18 runs): skorrel-explore --trials 20 "
                                 "--until-violation --hook-delay 20 --pulse-interval 100"))
      << shrunk;
  // The shrunk fault, not the range of the arm in which the violation was found.
  EXPECT_NE(shrunk.find(" --fault listener:rename:delay=10@2"), std::string::npos) << shrunk;
  EXPECT_NE(shrunk.find(" --morv /opt/morv"), std::string::npos) << shrunk;
  // Not shrunk: the delay the search drew.
  EXPECT_EQ(report_line(text, "- lost at send:write:delay=1..100:"),
            "- lost at send:write:delay=1..100: first in trial 30, after 31 trials of the search and 5.0 s; "
            "1 of its 4 trials");
  const std::string unshrunk = report_line(text, "  reproduce (not shrunk): ");
  EXPECT_TRUE(unshrunk.starts_with("  reproduce (not shrunk): skorrel-explore --trials 20 ")) << unshrunk;
  EXPECT_NE(unshrunk.find(" --fault send:write:delay=44"), std::string::npos) << unshrunk;
  // Only the 36 trials of the search lead the line; the 40 others are given apart.
  EXPECT_EQ(report_line(text, "hunt: "),
            "hunt: 36 trials of the search (and 40 to profile, shrink and confirm) in 12.0 s: 2 violations of "
            "exactly-once, 0 failed");
}

TEST(HuntReportText, FailedTrialsApart) {
  HuntSummary summary = report_summary();
  // The arms keep their violation counts, so the "violations: 0" below shows that the number comes
  // from the findings.
  summary.findings.clear();
  summary.failed = 3;
  // One failure is described while 3 are counted, so the report has to add "... and 2 more".
  summary.failures = {{8, "send:write:error=EIO", "the send exited with 1"}};
  const std::string text = hunt_report_text(summary, report_context());
  EXPECT_NE(text.find("\nviolations: 0\nfailed trials: 3 "), std::string::npos) << text;
  EXPECT_NE(text.find("\n- trial 8, send:write:error=EIO: the send exited with 1\n  ... and 2 more\n"),
            std::string::npos)
      << text;
}

}  // namespace
}  // namespace skorrel::explore
