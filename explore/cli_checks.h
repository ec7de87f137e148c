#pragma once
// The checks and limits that the explorer's command lines share, on top of CLI11.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

#include "explore/error.h"
#include "explore/options.h"

namespace skorrel::explore {

inline constexpr unsigned MAX_JOBS = 1024;
inline constexpr unsigned MAX_PULSE_MS = 60'000;
inline constexpr unsigned MAX_SETTLE_MS = 60'000;
inline constexpr unsigned MAX_HOGS = 1024;
inline constexpr unsigned MAX_SHARDS = 100'000;
inline constexpr unsigned MAX_MESSAGES = 10'000;
inline constexpr unsigned MAX_SENDERS = 256;
inline constexpr unsigned MAX_HOOK_CHECKS = 1000;
inline constexpr unsigned MAX_LINGER_MS = 60'000;
inline constexpr unsigned MAX_EXPLAINED = 100;
inline constexpr std::uint64_t MAX_TRIALS = 100'000'000;
// Ten years: a run meant to stop by itself, and a bound that prints.
inline constexpr double MAX_DURATION_S = 10.0 * 365 * 24 * 3600;

// Decimal digits only, from `low` to `high`: CLI11 converts numbers with strtoull in base 0,
// which would take 0x10, read 010 as 8 and wrap a minus sign round.
CLI::Validator decimal(std::uint64_t low, std::uint64_t high);

// Seconds above 0, finite, at most MAX_DURATION_S.
CLI::Validator finite_seconds();

// A value that `parse` takes, refused with its complaint (an ExploreError) as CLI11 words it:
// "--option: complaint".
template <class Parse>
CLI::Validator parsed_by(Parse parse, std::string name) {
  return CLI::Validator(
      [parse](std::string& text) -> std::string {
        try {
          parse(text);
          return "";
        } catch (const ExploreError& error) {
          return error.what();
        }
      },
      std::move(name));
}

// "I/N" with 1 <= I <= N <= MAX_SHARDS, as parse_shard takes it.
CLI::Validator shard_text();

// A file name ending in .png or .svg.
CLI::Validator plot_file_name();

// Whether two paths name one file, existing or not: the same once made absolute and
// normal, links resolved as far as they exist.
bool same_file(const std::string& first, const std::string& second);

// A file option that took one of the command's own options for its value (`--record --quiet`
// would write a file named --quiet): the complaint, or nothing.
std::optional<std::string> option_taken_for_file(
    const CLI::App& app, std::initializer_list<std::pair<const char*, std::optional<std::string>>> files);

// CLI11 says "--name: message" or names the option in its own words; either way on one line.
std::string one_line(std::string text);

// Parses `args` into `app`'s options. True when the command line is answered already: help
// asked for, or a usage error, with `action` and `text` set.
bool parsed_or_answered(CLI::App& app, const std::vector<std::string>& args, CommandLine::Action& action,
                        std::string& text);

}  // namespace skorrel::explore
