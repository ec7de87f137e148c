#include "race/unique_name.h"

#include "platform/system_info.h"

namespace skorrel {
namespace {

// Whole seconds followed by the nine digits of the fraction, so the number cannot overflow
// whatever the clock's range; leading zeros are dropped.
std::string nanos_since_epoch(std::chrono::system_clock::time_point now) {
  const auto since_epoch = now.time_since_epoch();
  if (since_epoch < std::chrono::system_clock::duration::zero()) return "0";
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch);
  const auto fraction = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - seconds).count();
  const std::string fraction_digits = std::to_string(fraction);
  if (seconds.count() == 0) return fraction_digits;
  return std::to_string(seconds.count()) + std::string(9 - fraction_digits.size(), '0') + fraction_digits;
}

}  // namespace

std::string unique_name_at(std::string_view prefix, std::uint32_t pid, std::chrono::system_clock::time_point now) {
  std::string name(prefix);
  name += '_';
  name += std::to_string(pid);
  name += '_';
  name += nanos_since_epoch(now);
  return name;
}

std::string unique_name(std::string_view prefix) {
  return unique_name_at(prefix, platform::current_process_id(), std::chrono::system_clock::now());
}

}  // namespace skorrel
