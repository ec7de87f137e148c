/*
 * Counts the copies of watched tokens in each line it is given, and keeps lines where the marker
 * turns up outside such a copy. watch_for builds the lookup tables and resets the counts;
 * count_line then scans by the tokens' common beginning and hands a line with a stray marker to
 * keep_unexpected. Nothing here locks, so threads sharing a tally must take turns.
 */
#include "race/token_tally.h"

#include <algorithm>
#include <utility>

namespace skorrel {

TokenTally::TokenTally(std::string marker) : marker_(std::move(marker)) {}

void TokenTally::watch_for(std::vector<std::string> tokens) {
  tokens_ = std::move(tokens);
  std::erase(tokens_, std::string());
  index_.clear();
  lengths_.clear();
  common_ = tokens_.empty() ? std::string() : tokens_.front();
  for (std::size_t i = 0; i < tokens_.size(); ++i) {
    const std::string& token = tokens_[i];
    // The key is a view into tokens_, so tokens_ must stay unchanged until the index is rebuilt.
    // Of equal tokens the first keeps the place; the later ones' counts stay 0.
    index_.emplace(token, i);
    if (std::find(lengths_.begin(), lengths_.end(), token.size()) == lengths_.end()) lengths_.push_back(token.size());
    // Tokens "m_12" and "m_17" leave "m_1". Tokens with no common beginning leave it empty, and
    // count_line then tries the positions one by one.
    const auto differ = std::mismatch(common_.begin(), common_.end(), token.begin(), token.end());
    common_.erase(differ.first, common_.end());
  }
  copies_.assign(tokens_.size(), Copies{});
}

void TokenTally::count_line(std::string_view line) {
  if (!marker_.empty() && line.find(marker_) == std::string_view::npos) return;
  // Each token begins with the common part: only where it occurs can a token begin. Where one
  // does, the line is read on after it; the marker's places outside every copy are unexpected.
  bool unexpected = false;
  std::size_t covered = 0;  // the line up to here lies within a counted copy
  const auto check_markers = [&](std::size_t up_to) {
    if (unexpected || marker_.empty()) return;
    const std::size_t found = line.find(marker_, covered);
    if (found != std::string_view::npos && found < up_to) unexpected = true;
  };
  if (!tokens_.empty()) {
    std::optional<Clock::time_point> now;
    for (std::size_t at = line.find(common_); at != std::string_view::npos; at = line.find(common_, at)) {
      std::size_t matched = 0;
      for (const std::size_t length : lengths_) {
        if (at + length > line.size()) continue;
        const auto token = index_.find(line.substr(at, length));
        if (token == index_.end()) continue;
        Copies& copies = copies_[token->second];
        ++copies.count;
        if (!copies.first_seen) {
          if (!now) now = Clock::now();
          copies.first_seen = now;
        }
        matched = length;
        break;
      }
      if (matched == 0) {
        ++at;
        continue;
      }
      // With marker "m_" and the single token "m_1", the line "m_2 m_1" has its copy at 4; the
      // marker at 0 lies before it, so the line is unexpected.
      check_markers(at);
      at += matched;
      covered = at;
    }
  }
  check_markers(line.size());
  if (unexpected) keep_unexpected(line);
}

void TokenTally::keep_unexpected(std::string_view line) {
  if (unexpected_.size() >= MAX_UNEXPECTED_LINES) {
    ++unexpected_left_out_;
    return;
  }
  if (line.size() <= UNEXPECTED_LINE_BYTES) {
    unexpected_.emplace_back(line);
  } else {
    unexpected_.push_back(std::string(line.substr(0, UNEXPECTED_LINE_BYTES)) + "[... " +
                          std::to_string(line.size() - UNEXPECTED_LINE_BYTES) + " bytes left out ...]");
  }
}

}  // namespace skorrel
