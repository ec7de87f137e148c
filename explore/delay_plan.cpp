/*
 * Turns the written form of a delay plan into its kind and bounds, and back, and answers which
 * delays the plan covers. parse_delay_plan splits the text at ".." and "/" and passes each piece
 * through need_delay_ms, which quotes the whole text when a piece is refused. The grid code relies
 * on the parser's checks: a step above 0 and a start not above the end.
 */
#include "explore/delay_plan.h"

#include <optional>

#include "text/number.h"

namespace skorrel::explore {
namespace {

std::optional<unsigned> parse_ms(std::string_view text) {
  // Digits only: a sign or a stray space is a typing error.
  const text::ParsedNumber parsed = text::parse_unsigned(text, MAX_DELAY_MS);
  if (!parsed.ok()) return std::nullopt;
  return static_cast<unsigned>(parsed.value);
}

unsigned need_delay_ms(std::string_view part, std::string_view whole) {
  const auto value = parse_ms(part);
  if (!value) {
    throw ExploreError("'" + std::string(whole) + "' is not MS, A..B or A..B/STEP in whole milliseconds from 0 to " +
                         std::to_string(MAX_DELAY_MS));
  }
  return *value;
}

}  // namespace

std::vector<unsigned> DelayPlan::points() const {
  switch (kind) {
    case Kind::single:
      return {from_ms};
    case Kind::range:
      return {from_ms, to_ms};
    case Kind::grid:
      break;
  }
  std::vector<unsigned> grid;
  for (unsigned point = from_ms; point <= to_ms; point += step_ms) {
    grid.push_back(point);
    // Stopping before the addition keeps point from passing to_ms and wrapping round. For
    // 0..100/30 the points are 0, 30, 60 and 90; at 90 only 10 remain, less than a step, so 100 is
    // not a point.
    if (to_ms - point < step_ms) break;
  }
  return grid;
}

std::string DelayPlan::text() const {
  switch (kind) {
    case Kind::single:
      return std::to_string(from_ms);
    case Kind::range:
      return std::to_string(from_ms) + ".." + std::to_string(to_ms);
    case Kind::grid:
      break;
  }
  return std::to_string(from_ms) + ".." + std::to_string(to_ms) + "/" + std::to_string(step_ms);
}

bool DelayPlan::holds(unsigned delay_ms) const {
  if (delay_ms < from_ms || delay_ms > to_ms) return false;
  // In 10..50/20 a delay of 30 fits, being 20 above the start, while 40 leaves a remainder of 10.
  return kind != Kind::grid || (delay_ms - from_ms) % step_ms == 0;
}

// "10..50/20" gives from 10 and a rest of "50/20", which splits into to 50 and step 20. Equal ends
// are accepted.
DelayPlan parse_delay_plan(std::string_view text) {
  const std::size_t dots = text.find("..");
  if (dots == std::string_view::npos) return {DelayPlan::Kind::single, need_delay_ms(text, text), need_delay_ms(text, text), 0};
  DelayPlan delays;
  delays.from_ms = need_delay_ms(text.substr(0, dots), text);
  std::string_view rest = text.substr(dots + 2);
  const std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) {
    delays.kind = DelayPlan::Kind::range;
    delays.to_ms = need_delay_ms(rest, text);
  } else {
    delays.kind = DelayPlan::Kind::grid;
    delays.to_ms = need_delay_ms(rest.substr(0, slash), text);
    delays.step_ms = need_delay_ms(rest.substr(slash + 1), text);
    if (delays.step_ms == 0) throw ExploreError("'" + std::string(text) + "' has a step of 0");
  }
  if (delays.from_ms > delays.to_ms) {
    throw ExploreError("'" + std::string(text) + "' runs backwards: its start is above its end");
  }
  return delays;
}

}  // namespace skorrel::explore
