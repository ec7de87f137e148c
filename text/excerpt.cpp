#include "text/excerpt.h"

#include <algorithm>
#include <utility>

namespace skorrel::text {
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

// Calls `each` with every line of `text`, each with its line feed when it has one.
template <class Each>
void for_each_line(std::string_view text, Each each) {
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t newline = text.find('\n', at);
    const std::size_t end = newline == std::string_view::npos ? text.size() : newline + 1;
    each(text.substr(at, end - at));
    at = end;
  }
}

}  // namespace

Excerpt::Excerpt(std::size_t limit, std::size_t line_limit) : limit_(limit), line_limit_(line_limit) {}

void Excerpt::keep_lines_with(std::vector<std::string> tokens) { tokens_ = std::move(tokens); }

void Excerpt::add(std::string_view line) {
  if (cut_) {
    add_cut(line);
    return;
  }
  if (kept_.size() + line.size() <= limit_) {
    kept_ += line;
    return;
  }
  // Outgrown: what was kept whole is excerpted as if it had come now, and so is the rest.
  cut_ = true;
  const std::string whole = std::exchange(kept_, std::string());
  for_each_line(whole, [this](std::string_view kept_line) { add_cut(kept_line); });
  add_cut(line);
}

void Excerpt::add_cut(std::string_view line) {
  const std::size_t token = first_token(line, tokens_);
  if (token == std::string_view::npos) {
    skipped_ += line.size();
    return;
  }
  // A long line is cut around its first token; what is cut counts as left out.
  std::string_view shown = line;
  if (line.size() > line_limit_) {
    const std::size_t begin = token > line_limit_ / 4 ? token - line_limit_ / 4 : 0;
    shown = line.substr(begin, line_limit_);
  }
  // Room is kept for the markers: one before this line and one at the end.
  if (kept_.size() + shown.size() + 2 * MARKER_ROOM > limit_) {
    skipped_ += line.size();
    return;
  }
  if (skipped_ > 0) kept_ += left_out(skipped_);
  skipped_ = line.size() - shown.size();
  kept_ += shown;
  if (!shown.ends_with('\n')) kept_ += '\n';
}

std::string Excerpt::text() const { return skipped_ > 0 ? kept_ + left_out(skipped_) : kept_; }

std::string excerpt(std::string_view text, const std::vector<std::string>& tokens, std::size_t limit,
                    std::size_t line_limit) {
  Excerpt excerpt(limit, line_limit);
  excerpt.keep_lines_with(tokens);
  for_each_line(text, [&excerpt](std::string_view line) { excerpt.add(line); });
  return excerpt.text();
}

}  // namespace skorrel::text
