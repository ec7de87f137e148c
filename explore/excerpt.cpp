#include "explore/excerpt.h"

#include <algorithm>

namespace skorrel::explore {
namespace {

// More than any "[... N bytes left out ...]\n" takes.
constexpr std::size_t MARKER_ROOM = 48;

std::string left_out(std::size_t bytes) { return "[... " + std::to_string(bytes) + " bytes left out ...]\n"; }

// Where the first token in `line` begins, or npos.
std::size_t first_token(std::string_view line, const std::vector<std::string>& tokens) {
  std::size_t first = std::string_view::npos;
  for (const std::string& token : tokens) {
    if (!token.empty()) first = std::min(first, line.find(token));
  }
  return first;
}

}  // namespace

std::string excerpt(std::string_view text, const std::vector<std::string>& tokens, std::size_t limit,
                    std::size_t line_limit) {
  if (text.size() <= limit) return std::string(text);
  std::string kept;
  std::size_t skipped = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t newline = text.find('\n', at);
    const std::size_t end = newline == std::string_view::npos ? text.size() : newline + 1;
    const std::string_view line = text.substr(at, end - at);
    at = end;
    const std::size_t token = first_token(line, tokens);
    if (token == std::string_view::npos) {
      skipped += line.size();
      continue;
    }
    // A long line is cut around its first token; what is cut counts as left out.
    std::string_view shown = line;
    if (line.size() > line_limit) {
      const std::size_t begin = token > line_limit / 4 ? token - line_limit / 4 : 0;
      shown = line.substr(begin, line_limit);
    }
    // Room is kept for the markers: one before this line and one at the end.
    if (kept.size() + shown.size() + 2 * MARKER_ROOM > limit) {
      skipped += line.size();
      continue;
    }
    if (skipped > 0) kept += left_out(skipped);
    skipped = line.size() - shown.size();
    kept += shown;
    if (!shown.ends_with('\n')) kept += '\n';
  }
  if (skipped > 0) kept += left_out(skipped);
  return kept;
}

}  // namespace skorrel::explore
