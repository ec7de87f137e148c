/*
 * Checks which entries of a small fixed table select_tests() keeps for given options, in what
 * order and with which ignore flags. Each case builds its RunnerOptions through the helper
 * functions, and the parameterised test reduces the selection to pairs of name and flag before
 * comparing. A separate test checks that clearing flags in the result leaves the source table as
 * it was.
 */
#include "runner/selection.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace skorrel {
namespace {

// Gives bench_entry() a function to point at; the tests here only select entries and do not run
// it.
void no_op_bench(Bencher&) {}

constexpr TestDescriptor entry(std::string_view name, bool ignore = false, ShouldPanic should_panic = {}) {
  TestDescriptor desc;
  desc.name = name;
  desc.ignore = ignore;
  desc.should_panic = should_panic;
  return desc;
}

constexpr TestDescriptor bench_entry(std::string_view name) {
  TestDescriptor desc;
  desc.name = name;
  desc.bench = no_op_bench;
  return desc;
}

// Order matters: expected lists follow it, and the last test reaches the two ignored entries by
// index 1 and 3. Names overlap on purpose, so "alpha" also matches inside "bench_alpha" and "one"
// matches in two groups.
const std::array TABLE = {
    entry("alpha::one"),
    entry("alpha::two", true),
    entry("beta::one", false, ShouldPanic::yes()),
    entry("beta::two", true, ShouldPanic::with_message("boom")),
    entry("gamma"),
    bench_entry("bench_alpha"),
};

// A selected entry: its name and whether it is still ignored.
using Picked = std::vector<std::pair<std::string, bool>>;

// Must mirror TABLE entry by entry, including the ignore flags, as it is the expected result when
// nothing is filtered out.
const Picked WHOLE_TABLE = {{"alpha::one", false}, {"alpha::two", true},  {"beta::one", false},
                            {"beta::two", true},   {"gamma", false},      {"bench_alpha", false}};

struct SelectionCase {
  std::string label;
  RunnerOptions options;
  Picked expected;
};

// The exact flag applies to filters and skips alike.
RunnerOptions with(std::vector<std::string> filters, std::vector<std::string> skip = {}, bool exact = false) {
  RunnerOptions options;
  options.filters = std::move(filters);
  options.skip = std::move(skip);
  options.exact = exact;
  return options;
}

RunnerOptions ignored_mode(IgnoredMode mode, std::vector<std::string> filters = {}) {
  RunnerOptions options = with(std::move(filters));
  options.ignored_mode = mode;
  return options;
}

// Takes a mode as well, so that the exclusion can be combined with the handling of ignored tests.
RunnerOptions excluding_should_panic(IgnoredMode mode = IgnoredMode::normal) {
  RunnerOptions options = ignored_mode(mode);
  options.exclude_should_panic = true;
  return options;
}

class Selection : public ::testing::TestWithParam<SelectionCase> {};

TEST_P(Selection, PicksTheExpectedEntriesInTableOrder) {
  Picked picked;
  for (const TestDescriptor& desc : select_tests(TABLE, GetParam().options)) {
    picked.emplace_back(std::string(desc.name), desc.ignore);
  }
  // Vector equality also compares order, so a selection listed in filter order would fail.
  EXPECT_EQ(picked, GetParam().expected);
}

// Filters unite, and a skip wins over them: "alpha" matches alpha::one, alpha::two and
// bench_alpha, then skipping "two" leaves the first and last. Excluding should_panic entries
// combines with the only mode: of the ignored alpha::two and beta::two, the latter expects a panic
// and drops out. The include and only modes both return their entries with ignore cleared.
INSTANTIATE_TEST_SUITE_P(
    Cases, Selection,
    ::testing::Values(
        SelectionCase{"no_options", {}, WHOLE_TABLE},
        SelectionCase{"substring_filter", with({"one"}), {{"alpha::one", false}, {"beta::one", false}}},
        SelectionCase{"filters_unite_in_table_order",
                      with({"gamma", "alpha"}),
                      {{"alpha::one", false}, {"alpha::two", true}, {"gamma", false}, {"bench_alpha", false}}},
        SelectionCase{"empty_filter_matches_all", with({""}), WHOLE_TABLE},
        SelectionCase{"matching_is_case_sensitive", with({"ALPHA"}), {}},
        SelectionCase{"exact_filter_needs_whole_name", with({"alpha"}, {}, true), {}},
        SelectionCase{"exact_filters", with({"gamma", "alpha::one"}, {}, true),
                      {{"alpha::one", false}, {"gamma", false}}},
        SelectionCase{"skip", with({}, {"beta"}),
                      {{"alpha::one", false}, {"alpha::two", true}, {"gamma", false}, {"bench_alpha", false}}},
        SelectionCase{"several_skips", with({}, {"one", "two"}), {{"gamma", false}, {"bench_alpha", false}}},
        SelectionCase{"skip_overrides_filter", with({"alpha"}, {"two"}),
                      {{"alpha::one", false}, {"bench_alpha", false}}},
        SelectionCase{"exact_skip_needs_whole_name", with({}, {"alpha", "gamma"}, true),
                      {{"alpha::one", false}, {"alpha::two", true}, {"beta::one", false}, {"beta::two", true},
                       {"bench_alpha", false}}},
        SelectionCase{"exclude_should_panic", excluding_should_panic(),
                      {{"alpha::one", false}, {"alpha::two", true}, {"gamma", false}, {"bench_alpha", false}}},
        SelectionCase{"include_ignored_clears_every_flag", ignored_mode(IgnoredMode::include),
                      {{"alpha::one", false}, {"alpha::two", false}, {"beta::one", false}, {"beta::two", false},
                       {"gamma", false}, {"bench_alpha", false}}},
        SelectionCase{"only_ignored_keeps_them_and_clears_flags", ignored_mode(IgnoredMode::only),
                      {{"alpha::two", false}, {"beta::two", false}}},
        SelectionCase{"only_ignored_after_filter", ignored_mode(IgnoredMode::only, {"beta"}), {{"beta::two", false}}},
        SelectionCase{"only_ignored_after_should_panic_exclusion", excluding_should_panic(IgnoredMode::only),
                      {{"alpha::two", false}}}),
    [](const ::testing::TestParamInfo<SelectionCase>& info) { return info.param.label; });

TEST(Selection, ClearingIgnoreFlagsLeavesTheTableAlone) {
  const std::vector<TestDescriptor> selected = select_tests(TABLE, ignored_mode(IgnoredMode::include));
  // Include mode drops no entry, so the sizes must agree.
  ASSERT_EQ(selected.size(), TABLE.size());
  // Entries 1 and 3 are alpha::two and beta::two, the ones declared ignored.
  EXPECT_TRUE(TABLE[1].ignore);
  EXPECT_TRUE(TABLE[3].ignore);
}

}  // namespace
}  // namespace skorrel
