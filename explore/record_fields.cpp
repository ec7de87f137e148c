/*
 * Reads values out of parsed JSON by key and turns a missing key, a wrong type or a number out of
 * range into an ExploreError that quotes the key's full path. The typed readers fetch the key
 * through value(), check the type, and only then convert. Fields and list elements share whole_of
 * and text_of, so both are refused in the same words. A RecordFields keeps a pointer to the JSON
 * and no copy, so the parsed document must outlive it and the objects taken from it.
 */
#include "explore/record_fields.h"

#include <utility>

namespace skorrel::explore {
namespace {

using nlohmann::json;

// Long enough for any number or word a record holds; a long text is cut.
constexpr std::size_t SHOWN_AT_MOST = 40;

ExploreError refused(const std::string& name, const json& value, std::string_view problem) {
  return ExploreError("'" + name + "' is " + shown(value) + ", " + std::string(problem));
}

// ANY as the upper bound means there is none, so the message leaves it out: 1 and ANY give "not a
// whole number of 1 or more".
std::string range_words(std::uint64_t low, std::uint64_t high) {
  if (high == RecordFields::ANY) return "not a whole number of " + std::to_string(low) + " or more";
  return "not a whole number from " + std::to_string(low) + " to " + std::to_string(high);
}

std::uint64_t whole_of(const json& value, const std::string& name, std::uint64_t low, std::uint64_t high) {
  // A positive whole number is parsed as unsigned; -1 is an integer, 3.0 and 2^64 are floats.
  if (!value.is_number_unsigned()) throw refused(name, value, range_words(low, high));
  const std::uint64_t number = value.get<std::uint64_t>();
  // Both bounds are allowed values.
  if (number < low || number > high) throw refused(name, value, range_words(low, high));
  return number;
}

std::string text_of(const json& value, const std::string& name) {
  if (!value.is_string()) throw refused(name, value, "not a text");
  return value.get<std::string>();
}

}  // namespace

std::string shown(const json& value) {
  // Invalid UTF-8 is replaced here; the default handler would throw in the middle of building an
  // error message.
  std::string text = value.dump(-1, ' ', false, json::error_handler_t::replace);
  if (text.size() <= SHOWN_AT_MOST) return text;
  // text[cut] is the first byte dropped. If a three-byte character fills bytes 39 to 41, byte 40
  // is a continuation byte, so the cut moves back to 39 and the whole character goes.
  std::size_t cut = SHOWN_AT_MOST;
  // Not inside a UTF-8 sequence.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut) + "...";
}

RecordFields::RecordFields(const json& value, std::string path) : value_(&value), path_(std::move(path)) {
  if (!value.is_object()) {
    // A nested path ends in the dot that joins it to its keys; "messages[2]." is named here as
    // 'messages[2]'.
    const std::string whole = path_.empty() ? std::string("the line") : "'" + path_.substr(0, path_.size() - 1) + "'";
    throw ExploreError(whole + " is " + shown(value) + ", not an object");
  }
}

std::string RecordFields::name(std::string_view key) const { return path_ + std::string(key); }

bool RecordFields::contains(std::string_view key) const { return value_->contains(std::string(key)); }

bool RecordFields::has(std::string_view key) const {
  const auto found = value_->find(std::string(key));
  return found != value_->end() && !found->is_null();
}

const json& RecordFields::value(std::string_view key) const {
  const auto found = value_->find(std::string(key));
  if (found == value_->end()) throw ExploreError("'" + name(key) + "' is missing");
  return *found;
}

std::uint64_t RecordFields::whole(std::string_view key, std::uint64_t low, std::uint64_t high) const {
  return whole_of(value(key), name(key), low, high);
}

std::uint64_t RecordFields::whole_or(std::string_view key, std::uint64_t absent, std::uint64_t low,
                                     std::uint64_t high) const {
  // Only a missing key gives `absent`. A null is there, so it goes on to whole() and is refused.
  if (!contains(key)) return absent;
  return whole(key, low, high);
}

double RecordFields::time(std::string_view key) const {
  const json& found = value(key);
  if (!found.is_number() || found.get<double>() < 0) throw refused(name(key), found, "not a time of 0 or more");
  return found.get<double>();
}

std::optional<double> RecordFields::optional_time(std::string_view key) const {
  // Null and missing both give nothing, but a negative number or a text still throws.
  if (!has(key)) return std::nullopt;
  return time(key);
}

std::string RecordFields::text(std::string_view key) const { return text_of(value(key), name(key)); }

std::optional<std::string> RecordFields::optional_text(std::string_view key) const {
  if (!has(key)) return std::nullopt;
  return text(key);
}

bool RecordFields::flag(std::string_view key) const {
  const json& found = value(key);
  if (!found.is_boolean()) throw refused(name(key), found, "not true or false");
  return found.get<bool>();
}

bool RecordFields::flag_or(std::string_view key, bool absent) const {
  if (!contains(key)) return absent;
  return flag(key);
}

std::vector<std::string> RecordFields::texts(std::string_view key) const {
  const json& found = value(key);
  if (!found.is_array()) throw refused(name(key), found, "not a list");
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < found.size(); ++i) {
    texts.push_back(text_of(found[i], name(key) + "[" + std::to_string(i) + "]"));
  }
  return texts;
}

std::vector<std::uint64_t> RecordFields::wholes(std::string_view key) const {
  const json& found = value(key);
  if (!found.is_array()) throw refused(name(key), found, "not a list");
  std::vector<std::uint64_t> numbers;
  for (std::size_t i = 0; i < found.size(); ++i) {
    numbers.push_back(whole_of(found[i], name(key) + "[" + std::to_string(i) + "]", 0, ANY));
  }
  return numbers;
}

RecordFields RecordFields::object(std::string_view key) const { return RecordFields(value(key), name(key) + "."); }

std::vector<RecordFields> RecordFields::objects(std::string_view key) const {
  const json& found = value(key);
  if (!found.is_array()) throw refused(name(key), found, "not a list");
  std::vector<RecordFields> objects;
  for (std::size_t i = 0; i < found.size(); ++i) {
    // The index and dot become the new path, so the key "stream" in the third element is named
    // "messages[2].stream".
    objects.emplace_back(found[i], name(key) + "[" + std::to_string(i) + "].");
  }
  return objects;
}

ExploreError RecordFields::refusal(std::string_view key, std::string_view problem) const {
  // value() throws "is missing" itself when the key is not there, so a refusal is returned only
  // for a key that exists.
  return refused(name(key), value(key), problem);
}

}  // namespace skorrel::explore
