#pragma once
// The runner's options: names, value words and help texts, in the order the help shows them.

#include <array>
#include <cstddef>
#include <string_view>

namespace skorrel {

// One option per entry of the table, in help order; `nocapture` is the hidden spelling.
enum class OptionId {
  include_ignored,
  ignored,
  force_run_in_process,
  exclude_should_panic,
  test,
  bench,
  list,
  fail_fast,
  help,
  logfile,
  no_capture,
  test_threads,
  skip,
  quiet,
  exact,
  color,
  format,
  show_output,
  unstable,
  report_time,
  ensure_time,
  shuffle,
  shuffle_seed,
  nocapture,
};

inline constexpr std::size_t OPTION_COUNT = static_cast<std::size_t>(OptionId::nocapture) + 1;

struct OptionEntry {
  OptionId id;
  char short_name;              // '\0' when the option has none
  std::string_view long_name;   // empty when the option has none
  std::string_view value_word;  // empty for a switch that takes no value
  std::string_view help;
  bool repeatable = false;
  bool hidden = false;

  bool takes_value() const noexcept { return !value_word.empty(); }
};

// The whole table, indexed by OptionId.
const std::array<OptionEntry, OPTION_COUNT>& option_table();

inline const OptionEntry& option_entry(OptionId id) { return option_table()[static_cast<std::size_t>(id)]; }

}  // namespace skorrel
