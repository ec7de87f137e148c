#pragma once
// The syntax pass over the runner's arguments: which options were given, with which values,
// and which free arguments.

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "runner/option_table.h"

namespace skorrel {

// What the arguments say, before any option's value is checked.
class OptionMatches {
 public:
  bool has(OptionId id) const { return !values_of(id).empty(); }
  // The value of the option's (only) occurrence; nothing when absent.
  std::optional<std::string> value(OptionId id) const;
  // One entry per occurrence, in command-line order (empty texts for switches).
  const std::vector<std::string>& values_of(OptionId id) const { return values_[static_cast<std::size_t>(id)]; }
  // The free arguments, in command-line order.
  const std::vector<std::string>& free() const { return free_; }

  void add(OptionId id, std::string value) { values_[static_cast<std::size_t>(id)].push_back(std::move(value)); }
  void add_free(std::string argument) { free_.push_back(std::move(argument)); }

 private:
  std::array<std::vector<std::string>, OPTION_COUNT> values_;
  std::vector<std::string> free_;
};

struct SyntaxResult {
  OptionMatches matches;
  std::optional<std::string> error;  // the first violation's text
};

// Applies the argument syntax to `args` (without the program's name) against the option
// table. Repeated options are refused after the pass, in table order.
SyntaxResult parse_syntax(const std::vector<std::string>& args);

}  // namespace skorrel
