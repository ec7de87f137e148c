#pragma once
// A bounded part of a program's output, for a report that quotes it: the whole output when
// it is short, else the lines that hold given tokens, with what was left out between them
// said in place.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace skorrel::text {

// The most of one output that an excerpt keeps, and the most of one line holding a token.
inline constexpr std::size_t EXCERPT_BYTES = 64 * 1024;
inline constexpr std::size_t EXCERPT_LINE_BYTES = 512;

// An excerpt built as the output arrives, line by line, in memory bounded by its limit
// however long the output runs.
class Excerpt {
 public:
  explicit Excerpt(std::size_t limit = EXCERPT_BYTES, std::size_t line_limit = EXCERPT_LINE_BYTES);

  // The tokens whose lines are kept from now on; lines added before that held none.
  void keep_lines_with(std::vector<std::string> tokens);
  // One line of the output, with its line feed when it has one.
  void add(std::string_view line);
  // The output itself while it is at most the limit. Else each line that held a token (a
  // longer one cut to the line limit around its first token), in order, while they fit in
  // the limit; every run of bytes left out, between them or at the end, stands as one line
  // "[... N bytes left out ...]".
  std::string text() const;

 private:
  void add_cut(std::string_view line);

  std::size_t limit_;
  std::size_t line_limit_;
  std::vector<std::string> tokens_;
  bool cut_ = false;
  std::string kept_;  // the whole output until it outgrows the limit, then the excerpt
  std::size_t skipped_ = 0;  // left out since the last kept line
};

// The excerpt of a whole output.
std::string excerpt(std::string_view text, const std::vector<std::string>& tokens, std::size_t limit = EXCERPT_BYTES,
                    std::size_t line_limit = EXCERPT_LINE_BYTES);

}  // namespace skorrel::text
