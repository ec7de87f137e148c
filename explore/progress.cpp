/*
 * Formats the state of a run as one line of text and redraws it in place on standard error. Each
 * draw remembers how wide its text was, so that the next draw or clear can blank what is left of
 * it. A write that fails in draw turns drawing off for the rest of the object's life, so progress
 * output cannot stop a run.
 */
#include "explore/progress.h"

#include <algorithm>
#include <cstdio>

#include "platform/console.h"

namespace skorrel::explore {
namespace {

std::string seconds_text(double seconds) {
  // Rounded before the split into minutes, so 59.6 prints as "1m00s" and not as "60s".
  const auto whole = static_cast<long long>(seconds + 0.5);
  char text[32];
  if (whole >= 60) {
    std::snprintf(text, sizeof text, "%lldm%02llds", whole / 60, whole % 60);
  } else {
    std::snprintf(text, sizeof text, "%llds", whole);
  }
  return text;
}

}  // namespace

std::string progress_text(const Progress& progress) {
  // A rate of 0 before any time has passed avoids a division by zero and leaves the estimate below
  // unset.
  const double rate = progress.elapsed_s > 0 ? static_cast<double>(progress.done) / progress.elapsed_s : 0.0;
  char rate_text[32];
  std::snprintf(rate_text, sizeof rate_text, "%.1f", rate);
  std::string text = std::to_string(progress.done) + "/" + std::to_string(progress.planned) + " trials, " + rate_text +
                     "/s, " + std::to_string(progress.violations) + " violations";
  if (progress.failed > 0) text += ", " + std::to_string(progress.failed) + " failed";
  std::optional<double> left;
  if (rate > 0) left = static_cast<double>(progress.planned - std::min(progress.done, progress.planned)) / rate;
  // The nearer limit wins: 50 of 200 trials in 10 s leave 30 s at 5/s, but a duration of 25 s cuts
  // that to 15 s.
  if (progress.duration_s) {
    const double by_duration = std::max(0.0, *progress.duration_s - progress.elapsed_s);
    left = left ? std::min(*left, by_duration) : by_duration;
  }
  text += ", " + (left ? seconds_text(*left) : std::string("?")) + " left";
  return text;
}

void ProgressLine::draw(const Progress& progress) {
  if (enabled_) draw(progress_text(progress));
}

void ProgressLine::draw(const std::string& text) {
  if (!enabled_) return;
  try {
    // Back to the start of the line and over the old text; spaces, not an escape sequence,
    // wipe what is left of a longer one, as every console understands them.
    const std::size_t wipe = drawn_width_ > text.size() ? drawn_width_ - text.size() : 0;
    platform::write_stderr("\r" + text + std::string(wipe, ' '));
    // The width without the padding, since the spaces leave nothing to wipe next time.
    drawn_width_ = text.size();
  } catch (const std::exception&) {
    enabled_ = false;
  }
}

void ProgressLine::clear() {
  // A line that never drew writes nothing here either.
  if (drawn_width_ == 0) return;
  try {
    platform::write_stderr("\r" + std::string(drawn_width_, ' ') + "\r");
  } catch (const std::exception&) {
  }
  drawn_width_ = 0;
}

}  // namespace skorrel::explore
