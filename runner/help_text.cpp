/*
 * Builds the help from a usage line, a two-column row for each visible option and a fixed
 * explanation. Each row starts with a name column padded to a set width, followed by the
 * description, wrapped so that its later rows line up under the first. The rows follow the option
 * table's order, so an entry added there shows up here unless it is hidden.
 */
#include "runner/help_text.h"

#include <vector>

#include "runner/option_table.h"
#include "text/utf8.h"

namespace skorrel {
namespace {

// The two widths add up to 78, so wrapped rows stay below 80 columns unless a single word is too
// long.
constexpr std::size_t NAME_COLUMN_WIDTH = 24;
constexpr std::size_t DESCRIPTION_WIDTH = 54;

// Printed as it stands, without wrapping, so its line breaks and indentation must be kept by hand.
// It has no final line end; help_text adds that.
constexpr std::string_view EXPLANATION =
    "The FILTER string is tested against the name of all tests, and only those\n"
    "tests whose names contain the filter are run. Multiple filter strings may\n"
    "be passed, which will run all tests matching any of the filters.\n"
    "\n"
    "By default, all tests are run in parallel. This can be altered with the\n"
    "--test-threads flag when running tests (set it to 1).\n"
    "\n"
    "By default, the tests are run in alphabetical order. Use --shuffle to run\n"
    "the tests in random order. Pass the generated \"shuffle seed\" to\n"
    "--shuffle-seed to run the tests in the same order again. Note that\n"
    "--shuffle and --shuffle-seed do not affect whether the tests are run in\n"
    "parallel.\n"
    "\n"
    "All tests have their standard output and standard error captured by default.\n"
    "This can be overridden with the --no-capture flag to a value other than \"0\".\n"
    "Logging is not captured by default.\n"
    "\n"
    "Test Attributes:\n"
    "\n"
    "    `.run = function`    - Marks a test table entry as a test to be run. The\n"
    "                           function takes no arguments and returns its status\n"
    "                           (0 for success).\n"
    "    `.bench = function`  - Marks a test table entry as a benchmark to be run.\n"
    "                           The function takes one argument, the measuring\n"
    "                           context (skorrel::Bencher&).\n"
    "    `.should_panic`      - The test passes only if its code panics (a failed\n"
    "                           check or a call of panic()). With\n"
    "                           ShouldPanic::with_message(\"foo\"), the panic message\n"
    "                           must also contain the text foo.\n"
    "    `.ignore = true`     - The runner skips the test in normal runs; running\n"
    "                           with --ignored or --include-ignored runs it.";

// Written out rather than using std::isspace, which depends on the locale and is undefined for
// negative char values.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// Width in characters; every text here is ASCII, so this is also the column count.
std::size_t width_of(std::string_view text) {
  std::size_t count = 0;
  for ([[maybe_unused]] char32_t c : text::CodePoints(text)) ++count;
  return count;
}

// The words are views into `line` and live only as long as its text. Runs of blanks vanish, so
// indentation and aligned columns in a description are not kept.
std::vector<std::string_view> words_of(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && is_space(line[i])) ++i;
    const std::size_t start = i;
    while (i < line.size() && !is_space(line[i])) ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

std::string option_row(const OptionEntry& entry) {
  std::string row = "    ";
  if (entry.short_name != '\0') {
    row += '-';
    row += entry.short_name;
    // With no long name the value word follows after one blank: `    -Z unstable-options` is 23
    // wide and gets one blank of padding.
    row += entry.long_name.empty() ? " " : ", ";
  } else {
    // Four blanks, as wide as `-q, `, keep the long names aligned.
    row += "    ";
  }
  if (!entry.long_name.empty()) {
    row += "--";
    row += entry.long_name;
    row += ' ';
  }
  row += entry.value_word;
  const std::size_t width = width_of(row);
  // `    -q, --quiet ` is 16 wide and gets 8 blanks. The row for `--include-ignored` is 26 wide,
  // so its description starts on the next line instead, at the same column.
  if (width < NAME_COLUMN_WIDTH) {
    row.append(NAME_COLUMN_WIDTH - width, ' ');
  } else {
    row += '\n';
    row.append(NAME_COLUMN_WIDTH, ' ');
  }
  row += detail::wrap_description(entry.help, DESCRIPTION_WIDTH, "\n" + std::string(NAME_COLUMN_WIDTH, ' '));
  row += '\n';
  return row;
}

}  // namespace

namespace detail {

std::string wrap_description(std::string_view description, std::size_t width, std::string_view row_separator) {
  std::vector<std::string> rows;
  std::string_view rest = trim(description);
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    // Without the npos case, `end + 1` would wrap to 0 and the last line would be processed
    // forever.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    std::string row;
    std::size_t row_width = 0;
    for (const std::string_view word : words_of(line)) {
      const std::size_t word_width = width_of(word);
      // The 1 is the joining blank: at width 10, words of 5 and 4 share a row, while 5 and 5 would
      // need 11. Testing for an empty row first keeps an overlong word from pushing a blank row
      // ahead of itself.
      if (!row.empty() && row_width + 1 + word_width > width) {
        rows.push_back(std::move(row));
        // A moved-from string has an unspecified value, so it is cleared before reuse.
        row.clear();
        row_width = 0;
      }
      if (!row.empty()) {
        row += ' ';
        ++row_width;
      }
      row += word;
      row_width += word_width;
    }
    // Flushing at the end of each source line keeps the description's own line breaks; words never
    // flow from one line into the next.
    if (!row.empty()) rows.push_back(std::move(row));
  }
  std::string text;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i != 0) text += row_separator;
    text += rows[i];
  }
  return text;
}

}  // namespace detail

std::string help_text(std::string_view program) {
  std::string text = "Usage: " + std::string(program) + " [OPTIONS] [FILTERS...]\n\nOptions:\n";
  for (const OptionEntry& entry : option_table()) {
    // Hidden entries are left out of the help only; the parser still accepts them.
    if (!entry.hidden) text += option_row(entry);
  }
  // The last option row already ended its line, so this leaves two empty lines before the
  // explanation.
  text += "\n\n";
  text += EXPLANATION;
  text += '\n';
  return text;
}

}  // namespace skorrel
