#include "runner/report/shortest_double.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <system_error>

namespace skorrel {
namespace {

// Moves the decimal point of a scientific text such as "1.2345e-05" to where its exponent
// puts it. The digits themselves stay exactly as to_chars chose them.
std::string plain_from_scientific(std::string_view mantissa, int exponent) {
  std::string digits;
  std::size_t int_digits = mantissa.size();
  for (std::size_t i = 0; i < mantissa.size(); ++i) {
    if (mantissa[i] == '.') {
      int_digits = i;
    } else {
      digits += mantissa[i];
    }
  }
  const long point = static_cast<long>(int_digits) + exponent;
  const long count = static_cast<long>(digits.size());
  if (point <= 0) return "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
  if (point >= count) return digits + std::string(static_cast<std::size_t>(point - count), '0');
  const auto split = static_cast<std::size_t>(point);
  return digits.substr(0, split) + "." + digits.substr(split);
}

}  // namespace

std::string shortest_double(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";

  // Always the scientific form: the plain form of to_chars writes large whole numbers with
  // all their exact digits (123456789012345683968) instead of the shortest ones.
  char buffer[64];
  const std::to_chars_result written =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  if (written.ec != std::errc()) return "NaN";  // cannot happen with this buffer size
  const std::string_view text(buffer, static_cast<std::size_t>(written.ptr - buffer));
  const std::size_t e = text.find('e');

  std::string_view mantissa = text.substr(0, e);
  std::string sign;
  if (!mantissa.empty() && mantissa.front() == '-') {
    sign = "-";
    mantissa.remove_prefix(1);
  }
  std::string_view exponent_text = text.substr(e + 1);
  if (!exponent_text.empty() && exponent_text.front() == '+') exponent_text.remove_prefix(1);
  int exponent = 0;
  std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);
  return sign + plain_from_scientific(mantissa, exponent);
}

double duration_seconds(Duration duration) {
  const auto count = duration.count();
  const auto whole = count / 1'000'000'000;
  const auto nanos = count % 1'000'000'000;
  return static_cast<double>(whole) + static_cast<double>(nanos) / 1e9;
}

}  // namespace skorrel
