#pragma once
// The JSON of a record read back with checks: each value by its key, and one that is missing,
// of another type or out of range refused in words that name the key in full. nlohmann's own
// reads would name an exception code instead, and read -1 into an unsigned count wrapped round.

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "explore/error.h"

namespace skorrel::explore {

// One object of a record line, and where in the line it is: its keys are named from the line
// down ("exploration.trials", "messages[2].stream").
class RecordFields {
 public:
  static constexpr std::uint64_t ANY = std::numeric_limits<std::uint64_t>::max();

  // `path` is "" for the line itself. Throws ExploreError when `value` is no object.
  RecordFields(const nlohmann::json& value, std::string path);

  // Whether the key is there, and whether it is there with a value other than null.
  bool contains(std::string_view key) const;
  bool has(std::string_view key) const;
  // The key's value, null or not; throws when the key is missing.
  const nlohmann::json& value(std::string_view key) const;

  // A whole number from `low` to `high`: no sign, no fraction, not too large.
  std::uint64_t whole(std::string_view key, std::uint64_t low = 0, std::uint64_t high = ANY) const;
  // The same, or `absent` when the key is missing (a record of before).
  std::uint64_t whole_or(std::string_view key, std::uint64_t absent, std::uint64_t low = 0,
                         std::uint64_t high = ANY) const;
  // A time (ms or s): a number of 0 or more. The optional one is nothing when null or missing.
  double time(std::string_view key) const;
  std::optional<double> optional_time(std::string_view key) const;
  std::string text(std::string_view key) const;
  // Nothing when null or missing.
  std::optional<std::string> optional_text(std::string_view key) const;
  bool flag(std::string_view key) const;
  bool flag_or(std::string_view key, bool absent) const;
  std::vector<std::string> texts(std::string_view key) const;
  std::vector<std::uint64_t> wholes(std::string_view key) const;
  RecordFields object(std::string_view key) const;
  // The objects of an array, each named by its index.
  std::vector<RecordFields> objects(std::string_view key) const;

  // What `parse` makes of the text at `key`, its ExploreError refused in words that name the key.
  template <class Parse>
  auto parsed(std::string_view key, Parse parse) const {
    const std::string value = text(key);
    try {
      return parse(value);
    } catch (const ExploreError& error) {
      throw ExploreError("'" + name(key) + "': " + error.what());
    }
  }

  // "'<key in full>' is <value>, <problem>": the refusal of a value, for a check of the
  // caller's own.
  ExploreError refusal(std::string_view key, std::string_view problem) const;
  // The key in full.
  std::string name(std::string_view key) const;

 private:
  const nlohmann::json* value_;
  std::string path_;
};

// A value as a message quotes it: its JSON, cut short when long.
std::string shown(const nlohmann::json& value);

}  // namespace skorrel::explore
