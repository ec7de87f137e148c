#pragma once
// The copies of the messages' tokens in an output, counted line by line as the output
// arrives, so that nothing but the counts needs to be kept of it.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace skorrel {

class TokenTally {
 public:
  using Clock = std::chrono::steady_clock;

  // Lines that hold the marker where no watched token accounts for it, kept at most; the
  // rest are counted. Each is kept up to UNEXPECTED_LINE_BYTES.
  static constexpr std::size_t MAX_UNEXPECTED_LINES = 16;
  static constexpr std::size_t UNEXPECTED_LINE_BYTES = 512;

  // `marker` begins every token, and any line holding it where no token does is unexpected.
  explicit TokenTally(std::string marker);

  // From now on, the copies of each token are counted, in place of earlier tokens and their
  // counts. Tokens must not be a part of one another; lines counted before had none.
  void watch_for(std::vector<std::string> tokens);
  // One line, without its line feed. A copy is a place where a token begins, each counted
  // once: copies of one token do not overlap.
  void count_line(std::string_view line);

  struct Copies {
    std::uint64_t count = 0;
    // When the first line holding the token was counted, read before that line was.
    std::optional<Clock::time_point> first_seen;
  };
  // Per watched token, in the order given.
  const std::vector<Copies>& copies() const noexcept { return copies_; }
  const std::vector<std::string>& unexpected_lines() const noexcept { return unexpected_; }
  std::uint64_t unexpected_left_out() const noexcept { return unexpected_left_out_; }

 private:
  void keep_unexpected(std::string_view line);

  std::string marker_;
  std::vector<std::string> tokens_;
  std::string common_;                 // the tokens' longest common beginning
  std::vector<std::size_t> lengths_;   // the tokens' lengths, each once
  std::unordered_map<std::string_view, std::size_t> index_;  // token: its place in tokens_
  std::vector<Copies> copies_;
  std::vector<std::string> unexpected_;
  std::uint64_t unexpected_left_out_ = 0;
};

}  // namespace skorrel
