#include "explore/cli_checks.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "explore/plot.h"
#include "text/number.h"

namespace skorrel::explore {

// CLI11 converts numbers with strtoull in base 0: it would take 0x10, read 010 as 8 and wrap
// a minus sign round. Only decimal digits pass, within the range.
CLI::Validator decimal(std::uint64_t low, std::uint64_t high) {
  const std::string range = std::to_string(low) + " to " + std::to_string(high);
  return CLI::Validator(
      [low, high, range](std::string& text) -> std::string {
        const text::ParsedNumber parsed = text::parse_unsigned(text, high);
        if (parsed.ok() && parsed.value >= low) return "";
        return "'" + text + "' is not a whole number from " + range;
      },
      "INT in " + range);
}

// Seconds above 0, finite, at most MAX_DURATION_S.
CLI::Validator finite_seconds() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        char* end = nullptr;
        const double value = std::strtod(text.c_str(), &end);
        const bool whole = !text.empty() && end == text.c_str() + text.size();
        if (whole && std::isfinite(value) && value > 0 && value <= MAX_DURATION_S) return "";
        return "'" + text + "' is not a number of seconds above 0 and at most " +
               std::to_string(static_cast<std::uint64_t>(MAX_DURATION_S));
      },
      "SECONDS");
}

CLI::Validator shard_text() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        unsigned index = 0;
        unsigned count = 0;
        if (parse_shard(text, index, count)) return "";
        return "'" + text + "' is not I/N with 1 <= I <= N <= " + std::to_string(MAX_SHARDS);
      },
      "I/N");
}

CLI::Validator plot_file_name() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        return is_plot_file_name(text) ? "" : "'" + text + "' must end in .png or .svg";
      },
      "FILE.png|svg");
}

// Whether two paths name one file, existing or not: the same once made absolute and
// normal, links resolved as far as they exist.
bool same_file(const std::string& first, const std::string& second) {
  std::error_code error;
  const std::filesystem::path one = std::filesystem::weakly_canonical(std::filesystem::absolute(first, error), error);
  if (error) return first == second;
  const std::filesystem::path other = std::filesystem::weakly_canonical(std::filesystem::absolute(second, error), error);
  return error ? first == second : one == other;
}

// A file option that took one of the command's own options for its value (`--record --quiet`
// would write a file named --quiet): the complaint, or nothing.
std::optional<std::string> option_taken_for_file(
    const CLI::App& app, std::initializer_list<std::pair<const char*, std::optional<std::string>>> files) {
  for (const auto& [name, value] : files) {
    if (value && value->starts_with("-") && app.get_option_no_throw(*value) != nullptr) {
      return std::string(name) + ": '" + *value + "' is an option of skorrel-explore, not a file";
    }
  }
  return std::nullopt;
}

// CLI11 says "--name: message" or names the option in its own words; either way on one line.
std::string one_line(std::string text) {
  std::replace(text.begin(), text.end(), '\n', ' ');
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// Parses `args` into `app`'s options. True when the command line is answered already: help
// asked for, or a usage error, with `action` and `text` set.
bool parsed_or_answered(CLI::App& app, const std::vector<std::string>& args, CommandLine::Action& action,
                        std::string& text) {
  try {
    app.parse(std::vector<std::string>(args.rbegin(), args.rend()));
    return false;
  } catch (const CLI::CallForHelp&) {
    action = CommandLine::Action::help;
    text = app.help();
  } catch (const CLI::ParseError& error) {
    action = CommandLine::Action::usage_error;
    text = one_line(error.what());
  }
  return true;
}

}  // namespace skorrel::explore
