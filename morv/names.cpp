/*
 * Judges names meant to become path components and makes new ones. An agent name runs through a
 * chain of checks that ends at the first problem. A message name joins a padded clock reading, a
 * token fixed for the process and a counter, and message_time reads the leading digits back. The
 * fixed stamp width holds this together: it makes text order follow time order and lets the stamp
 * be cut out by position.
 */
#include "morv/names.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <random>

namespace morv {

namespace {

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '-';
}

// Windows treats these as devices in any directory, with or without an extension.
bool is_device_name(std::string_view name) {
  // Only the part before the first dot counts: "nul.txt" becomes "NUL" and is refused, while
  // "COM10" and "COM0" pass.
  std::string base(name.substr(0, name.find('.')));
  for (char& c : base) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL") return true;
  return base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) &&
         base[3] >= '1' && base[3] <= '9';
}

std::string zero_padded(std::uint64_t value, std::size_t width) {
  std::string digits = std::to_string(value);
  // Width 8 turns 7 into "00000007". A longer value is kept whole, so a counter above 99999999
  // still gives distinct names.
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return digits;
}

std::string hex_digits(std::uint32_t value) {
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out(8, '0');
  // Testing before the decrement runs the unsigned index from 7 down to 0, filling in the lowest
  // digit first.
  for (std::size_t i = 8; i-- > 0;) {
    out[i] = HEX[value & 0xfU];
    value >>= 4;
  }
  return out;
}

// Stands in for the process id in message names: no OS call needed, and two processes
// that run at the same nanosecond still differ.
const std::string& process_token() {
  // Made once, on first use, and then shared by all threads.
  static const std::string token = random_hex_id().substr(0, 16);
  return token;
}

}  // namespace

std::optional<std::string> agent_name_problem(std::string_view name) {
  // Must stay ahead of name.back() below, which is undefined for an empty view.
  if (name.empty()) return "the name is empty";
  if (name.size() > MAX_AGENT_NAME_BYTES) {
    return "the name is longer than " + std::to_string(MAX_AGENT_NAME_BYTES) + " bytes";
  }
  if (name == "." || name == "..") return "the name may not be \".\" or \"..\"";
  for (char c : name) {
    if (!is_name_char(c)) {
      return "the name may hold only letters, digits, '.', '_' and '-'";
    }
  }
  // The rules below keep a store portable: Windows drops trailing dots from path names.
  if (name.back() == '.') return "the name may not end with '.'";
  if (is_device_name(name)) return "the name is a device name on Windows";
  return std::nullopt;
}

std::string random_hex_id() {
  // One device per thread: std::random_device is not required to be thread-safe.
  thread_local std::random_device device;
  std::string id;
  for (int i = 0; i < 4; ++i) id += hex_digits(device());
  return id;
}

std::string new_message_name() {
  static std::atomic<std::uint64_t> counter{0};
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  // A clock set before 1970 gives a negative count, which the cast would turn into a huge stamp
  // that sorts last.
  const std::uint64_t stamp = nanos < 0 ? 0 : static_cast<std::uint64_t>(nanos);
  // The counter separates names made by this process within one clock tick.
  return zero_padded(stamp, 20) + "_" + process_token() + "_" +
         zero_padded(counter.fetch_add(1), 8) + std::string(MESSAGE_SUFFIX);
}

std::optional<std::chrono::system_clock::time_point> message_time(std::string_view file_name) {
  constexpr std::size_t STAMP_DIGITS = 20;
  if (file_name.size() < STAMP_DIGITS) return std::nullopt;
  std::int64_t nanos = 0;
  for (const char digit : file_name.substr(0, STAMP_DIGITS)) {
    if (digit < '0' || digit > '9') return std::nullopt;
    // Tested before multiplying, since signed overflow is undefined. At the limit,
    // 922337203685477579, a final 9 gives 9223372036854775799, which still fits.
    if (nanos > (INT64_MAX - 9) / 10) return std::nullopt;
    nanos = nanos * 10 + (digit - '0');
  }
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(nanos)));
}

bool is_message_name(std::string_view file_name) {
  // The size test comes first: it rejects a bare ".msg" and keeps the subtraction below from
  // wrapping.
  return file_name.size() > MESSAGE_SUFFIX.size() && file_name.front() != '.' &&
         file_name.substr(file_name.size() - MESSAGE_SUFFIX.size()) == MESSAGE_SUFFIX;
}

}  // namespace morv
