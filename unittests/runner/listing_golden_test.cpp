// End-to-end tests of `--list` and of shuffled runs, through the built skorrel executable
// and the synthetic one.

#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_io.h"
#include "platform/temp_dir.h"
#include "runner/settings.h"
#include "runner/shuffle.h"
#include "unittests/support/golden.h"
#include "unittests/support/report_mask.h"
#include "unittests/support/run_exe.h"

namespace skorrel {
namespace {

using testing::ExeResult;
using testing::mask_durations;
using testing::run_exe;

using Args = std::vector<std::string>;
using testing::Env;

const std::string SKORREL = SKORREL_EXE;
const std::string SYNTHETIC = SYNTHETIC_TESTS_EXE;
const Args UNSTABLE = {"-Z", "unstable-options"};
// Environment entry for the child process. The runs that pass UNSTABLE hand it over as well, and
// the listing table sets it for every row, whether or not the row uses an unstable option.
const std::pair<std::string, std::string> GATE_OPEN = {BOOTSTRAP_SETTING, "1"};

const std::string LOGFILE_WARNING = "warning: `--logfile` is deprecated";

// Takes the first list by value and extends that copy, so shared constants such as UNSTABLE stay
// unchanged and calls can be nested.
Args concat(Args first, const Args& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// Selects the table of the synthetic executable through SYNTH_TABLE, which is added after the
// entries of the caller. The environment is taken by value, so the addition stays local to this
// run.
ExeResult run_synth(const std::string& table, const Args& args, Env env = {}) {
  env.emplace_back("SYNTH_TABLE", table);
  return run_exe(SYNTHETIC, args, env);
}

// ---- Listings: whole standard output (golden/listing/), status 0, nothing on standard error. ----

struct ListingCase {
  std::string label;
  std::string golden;  // below golden/listing/; rows that must print the same share one
  std::optional<std::string> table;  // a synthetic table; none: the skorrel executable
  Args args;
};

class Listing : public ::testing::TestWithParam<ListingCase> {};

TEST_P(Listing, PrintsExactlyTheListing) {
  const ListingCase& c = GetParam();
  // The gate is opened for both executables, so one table can mix stable and unstable options
  // without a column for it.
  const ExeResult result = c.table ? run_synth(*c.table, c.args, {GATE_OPEN}) : run_exe(SKORREL, c.args, {GATE_OPEN});
  testing::expect_golden(result.out, "golden/listing/" + c.golden);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
}

// Rows that share a golden file state an equivalence: "-q" must print what "--format terse"
// prints, and junit has no listing of its own and falls back to the pretty one. The filter rows
// work the same way: "deliver_exactly" finds the test as a substring, but with "--exact" it
// selects nothing, because only the whole name counts then. A "--skip" match wins over a filter
// match, and of several filters one match is enough.
INSTANTIATE_TEST_SUITE_P(
    Golden, Listing,
    ::testing::Values(
        ListingCase{"skorrel_pretty", "skorrel.txt", std::nullopt, {"--list"}},
        ListingCase{"skorrel_only_ignored", "nothing.txt", std::nullopt, {"--list", "--ignored"}},
        ListingCase{"skorrel_terse", "skorrel_terse.txt", std::nullopt, {"--list", "--format", "terse"}},
        ListingCase{"skorrel_quiet", "skorrel_terse.txt", std::nullopt, {"--list", "-q"}},
        ListingCase{"skorrel_junit_lists_pretty", "skorrel.txt", std::nullopt,
                    concat(UNSTABLE, {"--list", "--format", "junit"})},
        ListingCase{"skorrel_json", "skorrel.json", std::nullopt, concat(UNSTABLE, {"--list", "--format", "json"})},
        ListingCase{"skorrel_substring_filter", "skorrel.txt", std::nullopt, {"--list", "deliver_exactly"}},
        ListingCase{"skorrel_exact_partial_name", "nothing.txt", std::nullopt,
                    {"--list", "--exact", "deliver_exactly"}},
        ListingCase{"skorrel_exact_whole_name", "skorrel.txt", std::nullopt,
                    {"--list", "--exact", "stream_and_hook_check_deliver_exactly_once"}},
        ListingCase{"skorrel_skip_beats_filter", "nothing.txt", std::nullopt,
                    {"--list", "deliver", "--skip", "stream"}},
        ListingCase{"skorrel_filters_unite", "skorrel.txt", std::nullopt,
                    {"--list", "nothing_like_it", "hook_check"}},
        ListingCase{"synthetic_pretty", "synthetic.txt", "selection_listing", {"--list"}},
        ListingCase{"synthetic_bench_lists_everything", "synthetic.txt", "selection_listing", {"--list", "--bench"}},
        ListingCase{"synthetic_only_ignored", "synthetic_only_ignored.txt", "selection_listing",
                    {"--list", "--ignored"}},
        ListingCase{"synthetic_terse", "synthetic_terse.txt", "selection_listing", {"--list", "--format", "terse"}},
        ListingCase{"synthetic_json", "synthetic.json", "selection_listing",
                    concat(UNSTABLE, {"--list", "--format", "json"})},
        ListingCase{"synthetic_json_include_ignored", "synthetic_include_ignored.json", "selection_listing",
                    concat(UNSTABLE, {"--list", "--format", "json", "--include-ignored"})},
        ListingCase{"empty_table", "nothing.txt", "empty", {"--list"}}),
    [](const ::testing::TestParamInfo<ListingCase>& info) { return info.param.label; });

// ---- The log file of a listing. ----

class ListingLogFile : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so each test gets its own directory and
  // cannot see a log left by another.
  platform::TempDir dir_ = platform::TempDir::create();
  // Only composes the name. The file does not exist until a test or the executable writes it.
  std::string log_path() const { return (dir_.path() / "list.log").string(); }
};

TEST_F(ListingLogFile, SkorrelWritesOneLinePerEntry) {
  const ExeResult result = run_exe(SKORREL, {"--list", "--logfile", log_path()});
  // This golden file differs from the plain listing because the deprecation warning goes to
  // standard output too, ahead of the entries.
  testing::expect_golden(result.out, "golden/listing/skorrel_after_logfile_warning.txt");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(platform::read_file(log_path()), "test stream_and_hook_check_deliver_exactly_once\n");
}

TEST_F(ListingLogFile, NamesTheKindOfEveryEntryAndTruncatesTheOldFile) {
  platform::write_file(log_path(), "left over from an earlier listing\nand more\n");
  const ExeResult result = run_synth("selection_listing", {"--list", "--logfile", log_path()});
  testing::expect_golden(result.out, "golden/listing/synthetic_after_logfile_warning.txt");
  EXPECT_EQ(result.status, 0);
  // Each log line is the kind, a space and the name, so the bench entry reads "benchmark
  // gamma_bench" where the others start with "test".
  EXPECT_EQ(platform::read_file(log_path()), "test alpha\ntest beta\nbenchmark gamma_bench\n");
}

// The name is the user's, letters beyond ASCII included, in a folder named so too: on Windows
// a narrow open would take it through the ANSI code page and make another file, or none.
TEST_F(ListingLogFile, ANameBeyondAsciiInAFolderNamedSoIsTheFileMade) {
  const std::filesystem::path folder = dir_.path() / platform::path_from_utf8("l\u00f6g dir");
  platform::create_dir_all(folder);
  const std::string log = platform::path_to_utf8(folder / platform::path_from_utf8("l\u00f6g.txt"));
  const ExeResult result = run_exe(SKORREL, {"--list", "--logfile", log});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(platform::read_file(platform::path_from_utf8(log)), "test stream_and_hook_check_deliver_exactly_once\n");
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(platform::path_to_utf8(entry.path().filename()));
  }
  // Comparing the complete directory content catches a file made under a garbled name, which
  // reading the expected path alone would not explain. With one expected entry the unspecified
  // order of directory iteration does not matter.
  EXPECT_EQ(names, std::vector<std::string>{"l\u00f6g.txt"});
}

TEST_F(ListingLogFile, UncreatableFileIsAnIoErrorBeforeAnythingIsListed) {
  // The parent directory is never created, so opening the log must fail whatever rights the user
  // has.
  const std::string missing = (dir_.path() / "no_such_dir" / "list.log").string();
  const ExeResult result = run_exe(SKORREL, {"--list", "--logfile", missing});
  // Compares all of standard output: the warning comes first, without a line feed after it, and no
  // entry follows. This shows that the log is opened before the listing starts.
  EXPECT_EQ(result.out, LOGFILE_WARNING);
  // Only the fixed start of the message is compared, because the rest depends on the system's own
  // error text.
  EXPECT_TRUE(result.err.starts_with("error: io error when listing tests: ")) << result.err;
  EXPECT_TRUE(result.err.ends_with("\n")) << result.err;
  EXPECT_EQ(result.status, 101);
}

// ---- Shuffled runs. ----

TEST(ShuffledRun, RunningLineShowsTheGivenSeed) {
  const ExeResult single = run_synth("single_pass", concat(UNSTABLE, {"--shuffle-seed", "42"}), {GATE_OPEN});
  // Durations differ between runs, so they are masked before the comparison. The seed is fixed and
  // stays visible in the golden file.
  testing::expect_golden(mask_durations(single.out), "golden/listing/shuffled_single_pass_seed_42.txt");
  EXPECT_EQ(single.status, 0);

  // The real test is not run here: a filter that matches nothing still shows the seed.
  const ExeResult skorrel = run_exe(SKORREL, concat(UNSTABLE, {"--shuffle-seed", "42", "no_such_test"}), {GATE_OPEN});
  testing::expect_golden(mask_durations(skorrel.out),
                         "golden/listing/shuffled_skorrel_nothing_selected_seed_42.txt");
  EXPECT_EQ(skorrel.status, 0);
}

// Returns only lines that end in a line feed, without it: "a\nb" gives just "a", and an empty text
// gives no lines. Empty lines in between are kept as empty strings.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// What sits between `prefix` and `suffix` on every line that has both, in line order.
std::vector<std::string> framed(const std::string& text, const std::string& prefix, const std::string& suffix) {
  std::vector<std::string> found;
  for (const std::string& line : lines_of(text)) {
    // The strict size check keeps prefix and suffix from overlapping and rejects an empty middle.
    // For run_order they take 5 + 7 = 12 characters, so "test alpha ... ok" with 17 leaves the 5
    // of "alpha", while a line of exactly 12 is dropped.
    if (line.size() > prefix.size() + suffix.size() && line.starts_with(prefix) && line.ends_with(suffix)) {
      found.push_back(line.substr(prefix.size(), line.size() - prefix.size() - suffix.size()));
    }
  }
  return found;
}

// The names in the order a serial run launched them.
std::vector<std::string> run_order(const std::string& report) { return framed(report, "test ", " ... ok"); }

// The names of the shuffle table that `filters` select, in table order, as a listing shows them.
std::vector<std::string> listed_names(const Args& filters) {
  // No gate is needed here, since terse listings are not behind the unstable options. The filters
  // go last and are applied by the executable itself, so the tests need not repeat its selection
  // rules.
  const ExeResult listing = run_synth("selection_shuffle", concat({"--list", "--format", "terse"}, filters));
  // The empty prefix matches every line, so the suffix alone decides, and lines of another form
  // are left out.
  return framed(listing.out, "", ": test");
}

// Computes the order in process with shuffle_tests, the function under test, so the comparison
// shows that the executable applies it to the same list with the same seed. The names must be
// passed in table order, as listed_names returns them, because the shuffle starts from that order.
// Only the name of each descriptor is filled in.
std::vector<std::string> expected_order(const std::vector<std::string>& names, std::uint64_t seed) {
  std::vector<TestDescriptor> tests(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) tests[i].name = names[i];
  shuffle_tests(tests, seed);
  std::vector<std::string> order;
  for (const TestDescriptor& desc : tests) order.emplace_back(desc.name);
  return order;
}

// One thread makes the report order equal the launch order, which run_order relies on. With more
// threads the lines could appear in the order the tests finish.
ExeResult shuffled_run(const Args& extra) {
  return run_synth("selection_shuffle", concat(concat(UNSTABLE, {"--test-threads", "1"}), extra), {GATE_OPEN});
}

TEST(ShuffledRun, SameSeedGivesTheComputedOrderEveryTime) {
  const std::vector<std::string> table = listed_names({});
  // Stops the test if the table or the parsing of the listing changes, since comparing two empty
  // orders would otherwise succeed.
  ASSERT_EQ(table.size(), 8u);
  const std::vector<std::string> expected = expected_order(table, 42);
  // If seed 42 happened to keep the table order, a run that ignored the seed would pass too, so
  // this is asserted before anything runs.
  ASSERT_NE(expected, table);

  const ExeResult first = shuffled_run({"--shuffle-seed", "42"});
  const ExeResult second = shuffled_run({"--shuffle-seed", "42"});
  EXPECT_EQ(run_order(first.out), expected);
  // Compares the two whole reports, not just the order, with only the durations masked out.
  EXPECT_EQ(mask_durations(second.out), mask_durations(first.out));
  EXPECT_EQ(first.status, 0);
}

TEST(ShuffledRun, AnotherSelectionGivesAnotherOrder) {
  const std::vector<std::string> all = expected_order(listed_names({}), 42);
  const std::vector<std::string> selected = listed_names({"o"});
  // The filter "o" must keep 5 of the 8 names; the other 3 are the "3 filtered out" expected in
  // the summary below.
  ASSERT_EQ(selected.size(), 5u);

  const ExeResult result = shuffled_run({"--shuffle-seed", "42", "o"});
  const std::vector<std::string> order = run_order(result.out);
  // Filtering comes before shuffling: the seed is applied to the 5 selected names, not to all 8.
  EXPECT_EQ(order, expected_order(selected, 42));

  // The full table's order with the unselected tests struck out is not what ran.
  std::vector<std::string> all_restricted;
  // Repeats the substring filter on the shuffled full table, giving the order that would result if
  // shuffling came first.
  for (const std::string& name : all) {
    if (name.find('o') != std::string::npos) all_restricted.push_back(name);
  }
  EXPECT_NE(order, all_restricted);
  EXPECT_NE(mask_durations(result.out).find("5 passed; 0 failed; 0 ignored; 0 measured; 3 filtered out"),
            std::string::npos)
      << result.out;
}

// Returns the digits of the first seed shown in the report, or nullopt when there is none. They
// stay text, so they can be passed back as an argument unchanged. The pattern is static and
// therefore compiled only once.
std::optional<std::string> shown_seed(const std::string& report) {
  static const std::regex seed(R"(\(shuffle seed: ([0-9]+)\))");
  std::smatch match;
  if (!std::regex_search(report, match, seed)) return std::nullopt;
  return match[1].str();
}

TEST(ShuffledRun, ShownSeedReproducesTheRun) {
  const ExeResult first = shuffled_run({"--shuffle"});
  const ExeResult second = shuffled_run({"--shuffle"});
  const std::optional<std::string> seed = shown_seed(first.out);
  ASSERT_TRUE(seed.has_value()) << first.out;
  ASSERT_TRUE(shown_seed(second.out).has_value()) << second.out;
  // Two runs without a given seed must each choose their own; a fixed default seed would fail
  // here.
  EXPECT_NE(*seed, *shown_seed(second.out));

  const ExeResult again = shuffled_run({"--shuffle-seed", *seed});
  // The replay must match the whole report, including the line with the seed, although the first
  // run chose the seed itself and the second was given it.
  EXPECT_EQ(mask_durations(again.out), mask_durations(first.out));
  // Also ties the chosen seed to the computed order. The conversion uses unsigned long long, which
  // holds any 64-bit seed.
  EXPECT_EQ(run_order(again.out), expected_order(listed_names({}), std::stoull(*seed)));
}

}  // namespace
}  // namespace skorrel
