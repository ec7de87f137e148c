// The runner under load: the synthetic load table (2,000 tests, mixed outcomes) on eight
// threads. Every result is reported once, the counts add up, and each failing test's
// captured output is whole and in a block of its own. Fail-fast stops such a run.

#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "unittests/support/run_exe.h"
#include "unittests/runner/synthetic/load_table.h"

namespace skorrel::testing {
namespace {

// The outcomes as the table defines them.
struct Expected {
  // passed also takes the tests that panic as they should, since the report calls those "ok"; the
  // three counts together cover the whole table.
  std::size_t passed = 0;
  std::size_t failed = 0;
  std::size_t ignored = 0;
};

// Recounts the outcomes from load_outcome rather than from fixed totals, so the expectations
// follow the table when it changes.
Expected expected_counts() {
  Expected counts;
  for (std::size_t i = 0; i < LOAD_TEST_COUNT; ++i) {
    switch (load_outcome(i)) {
      case LoadOutcome::pass:
      case LoadOutcome::expected_panic: ++counts.passed; break;
      case LoadOutcome::fail:
      case LoadOutcome::fail_status: ++counts.failed; break;
      case LoadOutcome::ignored: ++counts.ignored; break;
    }
  }
  return counts;
}

// Both failing kinds look alike in the result lines and the counts. Only LoadOutcome::fail must
// also leave a panic report, which expect_own_output checks separately.
bool fails(std::size_t index) {
  return load_outcome(index) == LoadOutcome::fail || load_outcome(index) == LoadOutcome::fail_status;
}

std::string result_word(std::size_t index) {
  if (fails(index)) return "FAILED";
  return load_outcome(index) == LoadOutcome::ignored ? "ignored" : "ok";
}

// Joins the lines with nothing between them, so the result can be compared byte for byte with the
// start of a captured output.
std::string own_lines(std::size_t index) {
  std::string lines;
  for (std::size_t line = 0; line < LOAD_OUTPUT_LINES; ++line) lines += load_output_line(index, line);
  return lines;
}

// Skips the five characters of "load_" and reads the rest as decimal, leading zeros included:
// "load_0042" gives 42. A name without digits there makes std::stoul throw, so callers pass only
// names of that form.
std::size_t index_of(const std::string& name) { return std::stoul(name.substr(5)); }

// The captured output of a failing test: its own lines first, whole and in order, then its
// failure report, and no line of any other test.
void expect_own_output(const std::string& name, const std::string& captured) {
  const std::size_t index = index_of(name);
  // A prefix check proves order and wholeness at once: a lost, swapped or interleaved line breaks
  // it. What follows the prefix is left to the checks below.
  EXPECT_TRUE(captured.starts_with(own_lines(index))) << name << ":\n" << captured.substr(0, 2000);
  static const std::regex marker(R"(load_[0-9]{4} line [0-9]+:)");
  for (auto it = std::sregex_iterator(captured.begin(), captured.end(), marker); it != std::sregex_iterator(); ++it) {
    EXPECT_TRUE(it->str().starts_with(name)) << name << " holds " << it->str();
  }
  if (load_outcome(index) == LoadOutcome::fail) {
    EXPECT_NE(captured.find("thread '" + name + "' ("), std::string::npos) << captured;
  }
}

// env is taken by value, so a caller's settings are kept and the two common ones added.
// SKORREL_BOOTSTRAP opens the options behind -Z, which the JSON and fail-fast runs need.
ExeResult run_load(std::vector<std::string> args, Env env = {}) {
  env.emplace_back("SYNTH_TABLE", "load");
  env.emplace_back("SKORREL_BOOTSTRAP", "1");
  return run_exe(SYNTHETIC_TESTS_EXE, args, env);
}

TEST(Load, PrettyReportOnEightThreadsHoldsEveryResultOnceAndEachOutputApart) {
  const ExeResult result = run_load({"--test-threads", "8"});
  EXPECT_EQ(result.status, 101);
  EXPECT_EQ(result.err, "");
  const std::string& out = result.out;
  ASSERT_TRUE(out.starts_with("\nrunning 2000 tests\n")) << out.substr(0, 200);

  // Result lines.
  std::map<std::string, std::vector<std::string>> results;
  // The optional group lets expected panics through under their plain name. regex_match wants the
  // whole line, so a result line torn by another thread does not count and its test goes missing
  // below.
  static const std::regex result_line(R"(^test (load_[0-9]{4})(?: - should panic)? \.\.\. (\S+)$)");
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    if (std::regex_match(line, match, result_line)) results[match[1]].push_back(match[2]);
  }
  ASSERT_EQ(results.size(), LOAD_TEST_COUNT);
  for (const auto& [name, words] : results) {
    // Each name keeps a list of words, so a result reported twice shows as two entries instead of
    // overwriting the first.
    EXPECT_EQ(words, std::vector<std::string>{result_word(index_of(name))}) << name;
  }

  // The failures section: one block per failing test, then the list of their names.
  const std::string section_head = "\nfailures:\n\n";
  // Both headings begin with "failures:"; the blank line or the four-space indent after it tells
  // the blocks from the list of names.
  const std::string list_head = "\nfailures:\n    ";
  const std::size_t section = out.find(section_head);
  const std::size_t list = out.find(list_head);
  ASSERT_NE(section, std::string::npos);
  ASSERT_NE(list, std::string::npos);
  const std::string blocks = out.substr(section + section_head.size(), list - section - section_head.size());
  // The position after a match is where that test's output starts. The section heading has already
  // taken the line feed before the first block, hence the choice of ^ or a line feed.
  static const std::regex block_head(R"((?:^|\n)---- (load_[0-9]{4}) stdout ----\n)");
  std::vector<std::pair<std::string, std::size_t>> heads;  // name, start of its output
  for (auto it = std::sregex_iterator(blocks.begin(), blocks.end(), block_head); it != std::sregex_iterator(); ++it) {
    heads.emplace_back((*it)[1], static_cast<std::size_t>(it->position() + it->length()));
  }
  const Expected expected = expected_counts();
  ASSERT_EQ(heads.size(), expected.failed);
  std::map<std::string, int> seen;
  for (std::size_t i = 0; i < heads.size(); ++i) {
    const auto& [name, start] = heads[i];
    // Searches back from the next output to the start of its heading. That heading is 27
    // characters long, so if the next output starts at 1027, this block ends at 1000. The closing
    // "----" is followed by a line feed, not a space, and cannot match.
    const std::size_t end = i + 1 < heads.size() ? blocks.rfind("---- ", heads[i + 1].second) : blocks.size();
    expect_own_output(name, blocks.substr(start, end - start));
    EXPECT_TRUE(fails(index_of(name))) << name;
    // With the number of blocks already equal to the expected failures, distinct failing names
    // mean that no failing test lacks its block.
    EXPECT_EQ(++seen[name], 1) << name;
  }

  const std::string summary = "\ntest result: FAILED. " + std::to_string(expected.passed) + " passed; " +
                              std::to_string(expected.failed) + " failed; " + std::to_string(expected.ignored) +
                              " ignored; 0 measured; 0 filtered out; finished in ";
  // The condition keeps the unsigned subtraction from wrapping when the output has 300 characters
  // or fewer.
  EXPECT_NE(out.find(summary), std::string::npos) << out.substr(out.size() > 300 ? out.size() - 300 : 0);
  EXPECT_EQ(expected.passed + expected.failed + expected.ignored, LOAD_TEST_COUNT);
}

TEST(Load, JsonEventsOnEightThreadsStartAndEndEveryTestOnce) {
  const ExeResult result = run_load({"-Z", "unstable-options", "--format", "json"}, {{"SKORREL_TEST_THREADS", "8"}});
  EXPECT_EQ(result.status, 101);
  EXPECT_EQ(result.err, "");
  std::map<std::string, int> started;
  std::map<std::string, std::vector<std::string>> ended;
  std::vector<nlohmann::json> suite_events;
  std::istringstream lines(result.out);
  for (std::string line; std::getline(lines, line);) {
    // With exceptions turned off, a broken line gives a discarded value, so the assertion can show
    // the line that two threads may have mixed.
    const nlohmann::json event = nlohmann::json::parse(line, nullptr, false);
    ASSERT_FALSE(event.is_discarded()) << line;
    if (event.at("type") == "suite") {
      suite_events.push_back(event);
      continue;
    }
    const std::string name = event.at("name");
    if (event.at("event") == "started") {
      ++started[name];
      continue;
    }
    // Whatever is not "started" counts as an end, so an unexpected event lands in the list and
    // fails the comparison below.
    ended[name].push_back(event.at("event"));
    if (event.at("event") == "failed") {
      ASSERT_TRUE(event.contains("stdout")) << name;
      expect_own_output(name, event.at("stdout"));
    }
  }
  // The sizes are checked before the loop because operator[] adds missing names. Equal sizes plus
  // a hit for every table name also rule out foreign names.
  ASSERT_EQ(started.size(), LOAD_TEST_COUNT);
  ASSERT_EQ(ended.size(), LOAD_TEST_COUNT);
  for (std::size_t i = 0; i < LOAD_TEST_COUNT; ++i) {
    const std::string name = load_test_name(i);
    EXPECT_EQ(started[name], 1) << name;
    const std::string word = fails(i) ? "failed" : load_outcome(i) == LoadOutcome::ignored ? "ignored" : "ok";
    EXPECT_EQ(ended[name], std::vector<std::string>{word}) << name;
  }
  ASSERT_EQ(suite_events.size(), 2u);
  const Expected expected = expected_counts();
  EXPECT_EQ(suite_events[0]["test_count"], LOAD_TEST_COUNT);
  EXPECT_EQ(suite_events[1]["passed"], expected.passed);
  EXPECT_EQ(suite_events[1]["failed"], expected.failed);
  EXPECT_EQ(suite_events[1]["ignored"], expected.ignored);
}

TEST(Load, FailFastStopsTheRunAtAFailure) {
  const ExeResult result =
      run_load({"-Z", "unstable-options", "--fail-fast", "--format", "json"}, {{"SKORREL_TEST_THREADS", "8"}});
  EXPECT_EQ(result.status, 101);
  std::size_t results = 0;
  std::size_t failures = 0;
  std::istringstream lines(result.out);
  for (std::string line; std::getline(lines, line);) {
    const nlohmann::json event = nlohmann::json::parse(line, nullptr, false);
    ASSERT_FALSE(event.is_discarded()) << line;
    // Tests that were started but had not ended when the run stopped are left out; only finished
    // ones count as results.
    if (event.at("type") != "test" || event.at("event") == "started") continue;
    ++results;
    if (event.at("event") == "failed") ++failures;
  }
  // The first failure ends the loop; the tests after it are never started. (Table index 3 is
  // the first to fail, so with eight threads only a handful have finished by then.)
  EXPECT_EQ(failures, 1u) << result.out.substr(0, 4000);
  EXPECT_LT(results, LOAD_TEST_COUNT);
}

}  // namespace
}  // namespace skorrel::testing
