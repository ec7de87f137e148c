#include "unittests/support/golden.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "platform/environment.h"
#include "platform/file_io.h"
#include "platform/os_error.h"

namespace skorrel::testing {
namespace {

constexpr std::string_view BLESS_SETTING = "SKORREL_BLESS";
constexpr std::size_t CONTEXT_LINES = 2;
// A longer difference is cut: the first lines say enough, and the whole output is one
// bless away.
constexpr std::size_t SHOWN_LINES = 60;
// The largest table of line pairs that the difference is worked out with.
constexpr std::size_t MATCHED_CELLS = 1'000'000;

bool blessing() {
  const std::optional<std::string> value = platform::env_text(BLESS_SETTING);
  return value && *value != "0";
}

std::filesystem::path utf8_path(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string shown_path(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// Splits after every line feed, keeping it, so that a missing final line feed is a
// difference like any other.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::size_t length = end == std::string_view::npos ? text.size() : end + 1;
    lines.push_back(text.substr(0, length));
    text.remove_prefix(length);
  }
  return lines;
}

// A line as the failure message shows it: control bytes escaped, the line feed dropped
// and its absence said.
std::string visible(std::string_view line) {
  const bool terminated = !line.empty() && line.back() == '\n';
  if (terminated) line.remove_suffix(1);
  std::string shown;
  for (const char c : line) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\t') {
      shown += "\\t";
    } else if (c == '\r') {
      shown += "\\r";
    } else if (byte < 0x20 || byte == 0x7F) {
      static constexpr char HEX[] = "0123456789abcdef";
      shown += "\\x";
      shown += HEX[byte >> 4];
      shown += HEX[byte & 0xF];
    } else {
      shown += c;
    }
  }
  if (!terminated) shown += "  (no line feed at the end)";
  return shown;
}

struct DiffLine {
  char mark;  // ' ' in both, '-' in the golden file only, '+' in the output only
  std::string_view text;
};

// Both texts' lines in order, each marked by where it occurs, after a longest common
// subsequence of lines. Past a few thousand differing lines the table would be large; the
// lines between the common head and tail are then shown as removed, then added.
std::vector<DiffLine> line_diff(const std::vector<std::string_view>& want, const std::vector<std::string_view>& got) {
  std::size_t head = 0;
  while (head < want.size() && head < got.size() && want[head] == got[head]) ++head;
  std::size_t tail = 0;
  while (tail < want.size() - head && tail < got.size() - head &&
         want[want.size() - 1 - tail] == got[got.size() - 1 - tail]) {
    ++tail;
  }
  const std::size_t n = want.size() - head - tail;
  const std::size_t m = got.size() - head - tail;

  std::vector<DiffLine> lines;
  for (std::size_t k = 0; k < head; ++k) lines.push_back({' ', want[k]});
  if (n * m <= MATCHED_CELLS) {
    // common[i][j]: how many lines want[head + i ...] and got[head + j ...] share in order.
    std::vector<std::vector<std::size_t>> common(n + 1, std::vector<std::size_t>(m + 1, 0));
    for (std::size_t i = n; i-- > 0;) {
      for (std::size_t j = m; j-- > 0;) {
        common[i][j] = want[head + i] == got[head + j] ? common[i + 1][j + 1] + 1
                                                       : std::max(common[i + 1][j], common[i][j + 1]);
      }
    }
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < n || j < m) {
      if (i < n && j < m && want[head + i] == got[head + j]) {
        lines.push_back({' ', want[head + i]});
        ++i;
        ++j;
      } else if (j == m || (i < n && common[i + 1][j] >= common[i][j + 1])) {
        lines.push_back({'-', want[head + i++]});
      } else {
        lines.push_back({'+', got[head + j++]});
      }
    }
  } else {
    for (std::size_t k = 0; k < n; ++k) lines.push_back({'-', want[head + k]});
    for (std::size_t k = 0; k < m; ++k) lines.push_back({'+', got[head + k]});
  }
  for (std::size_t k = want.size() - tail; k < want.size(); ++k) lines.push_back({' ', want[k]});
  return lines;
}

// Where the texts first differ, as a line and a byte of that line of the golden file.
std::string first_difference(std::string_view expected, std::string_view actual) {
  const std::size_t at = static_cast<std::size_t>(
      std::mismatch(expected.begin(), expected.end(), actual.begin(), actual.end()).first - expected.begin());
  const std::string_view before = expected.substr(0, at);
  const std::size_t line = static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n')) + 1;
  const std::size_t line_start = before.rfind('\n') == std::string_view::npos ? 0 : before.rfind('\n') + 1;
  return "first difference at line " + std::to_string(line) + ", byte " + std::to_string(at - line_start + 1);
}

// The differing lines with a little context, "-" the golden file's, "+" the output's, as a
// unified diff shows them.
std::string difference(std::string_view expected, std::string_view actual) {
  const std::vector<DiffLine> lines = line_diff(lines_of(expected), lines_of(actual));
  std::vector<bool> shown(lines.size(), false);
  for (std::size_t k = 0; k < lines.size(); ++k) {
    if (lines[k].mark == ' ') continue;
    const std::size_t from = k - std::min(k, CONTEXT_LINES);
    const std::size_t to = std::min(lines.size(), k + CONTEXT_LINES + 1);
    for (std::size_t c = from; c < to; ++c) shown[c] = true;
  }

  std::string message = first_difference(expected, actual) + " (- golden file, + output):\n";
  std::size_t written = 0;
  std::size_t last = lines.size();
  for (std::size_t k = 0; k < lines.size(); ++k) {
    if (!shown[k]) continue;
    if (written == SHOWN_LINES) {
      message += "  ... and more\n";
      break;
    }
    if (last != lines.size() && k != last + 1) message += "  ...\n";
    message += std::string(1, lines[k].mark) + ' ' + visible(lines[k].text) + '\n';
    ++written;
    last = k;
  }
  return message;
}

std::optional<std::string> read_golden(const std::filesystem::path& path, std::string& why_not) {
  try {
    return platform::read_file(path);
  } catch (const platform::OsError& error) {
    why_not = error.what();
    return std::nullopt;
  }
}

}  // namespace

std::filesystem::path golden_path(std::string_view name) {
  std::filesystem::path path = utf8_path(GOLDEN_ROOT);
  while (!name.empty()) {
    const std::size_t slash = name.find('/');
    path /= utf8_path(name.substr(0, slash));
    name.remove_prefix(slash == std::string_view::npos ? name.size() : slash + 1);
  }
  return path;
}

void expect_golden(std::string_view actual, std::string_view name, std::source_location where) {
  const std::filesystem::path path = golden_path(name);
  std::string why_not;
  const std::optional<std::string> expected = read_golden(path, why_not);
  if (expected == actual) return;

  if (blessing()) {
    platform::create_dir_all(path.parent_path());
    platform::write_file(path, actual);
    std::cout << "blessed golden file " << shown_path(path) << '\n';
    return;
  }
  std::string message = expected ? "output differs from golden file " + shown_path(path) + "\n" +
                                       difference(*expected, actual)
                                 : "golden file " + shown_path(path) + " cannot be read: " + why_not + "\n" +
                                       difference("", actual);
  message += "If the new output is right, run the test with " + std::string(BLESS_SETTING) +
             "=1 to rewrite the file, and review the change with git diff.";
  ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line())) << message;
}

}  // namespace skorrel::testing
