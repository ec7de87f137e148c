#pragma once
// A bounded part of a product's output, for a violation's listing and its record: the whole
// output when it is short, else the lines that hold the messages' tokens, with what was left
// out between them said in place.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace skorrel::explore {

// The most of one output that a trial keeps, and the most of one line holding a token.
inline constexpr std::size_t EXCERPT_BYTES = 64 * 1024;
inline constexpr std::size_t EXCERPT_LINE_BYTES = 512;

// `text` itself when it is at most `limit` bytes. Else each line that holds one of `tokens`
// (a longer one cut to `line_limit` bytes around the first token in it), in order, while they
// fit in `limit`; every run of bytes left out, between them or at the end, stands as one line
// "[... N bytes left out ...]".
std::string excerpt(std::string_view text, const std::vector<std::string>& tokens, std::size_t limit = EXCERPT_BYTES,
                    std::size_t line_limit = EXCERPT_LINE_BYTES);

}  // namespace skorrel::explore
