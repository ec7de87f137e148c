/*
 * Formats the text that people read and sends it to the output piece by piece. Everything Pieces
 * writes ends up in plain or colored, and colored falls back to plain when painting is off or the
 * output offers no terminal. The free functions only build strings and write nothing, so callers
 * can colour the result, join it with other text or put it in a log.
 */
#include "runner/report/pieces.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "runner/report/report_writer.h"
#include "text/utf8.h"

namespace skorrel {
namespace {

// Nanosecond values with thousands groups: 1234567.891 -> "1,234,567.89", 12.5 -> "12.50".
std::string thousands(double value) {
  // Written as a negated comparison so that NaN, which fails every comparison, becomes 0 along
  // with negative values; the conversion to an integer below needs that.
  if (!(value >= 0)) value = 0;
  auto whole = static_cast<std::uint64_t>(value);
  const double fraction = value - static_cast<double>(whole);
  const std::uint64_t groups[] = {1'000'000'000, 1'000'000, 1'000};
  std::string text;
  bool started = false;
  for (std::uint64_t group : groups) {
    const std::uint64_t part = whole / group;
    whole %= group;
    // Leading empty groups are skipped, but once a digit group is out, later ones must appear even
    // when zero: 1000000 gives "1,000,000.00".
    if (part == 0 && !started) continue;
    char buffer[32];
    // The first group is printed unpadded and later ones with three digits. For 1234567.891 the
    // loop adds "1," and then "234,", leaving 567 for the end.
    std::snprintf(buffer, sizeof buffer, started ? "%03llu," : "%llu,", static_cast<unsigned long long>(part));
    text += buffer;
    started = true;
  }
  char buffer[48];
  // Width 6 covers three digits, the point and two decimals, so 1005.5 becomes "1,005.50" and not
  // "1,5.50".
  std::snprintf(buffer, sizeof buffer, started ? "%06.2f" : "%.2f", static_cast<double>(whole) + fraction);
  text += buffer;
  return text;
}

}  // namespace

void Pieces::plain(std::string_view text) {
  out_.write(text);
  out_.flush();
}

// The reset comes before the flush, so the colour does not run on into the next piece.
void Pieces::colored(std::string_view text, unsigned color) {
  ColorTerminal* terminal = paint_ ? out_.terminal() : nullptr;
  if (terminal == nullptr) {
    plain(text);
    return;
  }
  terminal->set_foreground(color);
  terminal->write(text);
  terminal->reset();
  terminal->flush();
}

void Pieces::label(const TestDescriptor& desc, std::size_t name_width) {
  std::string name(desc.name);
  // Pads only descriptors marked as padded and counts bytes: "ab" at width 5 gets three spaces. A
  // name longer than the width is kept whole.
  if (desc.padded && name.size() < name_width) name.append(name_width - name.size(), ' ');
  const std::string_view mode = test_mode(desc);
  if (mode.empty()) {
    plain("test " + name + " ... ");
  } else {
    plain("test " + name + " - " + std::string(mode) + " ... ");
  }
}

// The heading is printed twice, first above the captured output and then above the list of names.
// Output keeps the order of the entries, while the names are sorted.
void Pieces::result_section(std::string_view heading, const std::vector<CapturedTest>& entries) {
  plain("\n" + std::string(heading) + ":\n");
  std::string block;
  for (const auto& [desc, captured] : entries) {
    // A test without output gets no block but is still listed by name below.
    if (captured.empty()) continue;
    block += "---- " + std::string(desc.name) + " stdout ----\n";
    block += text::decode_utf8_lossy(captured);
    block += "\n";
  }
  if (!block.empty()) {
    plain("\n");
    plain(block);
  }
  plain("\n" + std::string(heading) + ":\n");
  std::vector<std::string_view> names;
  names.reserve(entries.size());
  for (const auto& entry : entries) names.push_back(entry.first.name);
  // Sorts views of the names, so the entries themselves stay in place.
  std::sort(names.begin(), names.end());
  for (std::string_view name : names) plain("    " + std::string(name) + "\n");
}

void Pieces::summary_line(const RunSummary& summary) {
  plain("\ntest result: ");
  if (summary.failed == 0) {
    colored("ok", color::GREEN);
  } else {
    colored("FAILED", color::RED);
  }
  plain(". " + std::to_string(summary.passed) + " passed; " + std::to_string(summary.failed) + " failed; " +
        std::to_string(summary.ignored) + " ignored; " + std::to_string(summary.measured) + " measured; " +
        std::to_string(summary.filtered_out) + " filtered out");
  if (summary.exec_time) plain("; finished in " + seconds_text(*summary.exec_time, 2));
  plain("\n\n");
}

void Pieces::running_line(std::uint64_t count, std::optional<std::uint64_t> seed) {
  // Only a count of exactly 1 takes the singular, so an empty run reads "running 0 tests".
  std::string text = "\nrunning " + std::to_string(count) + (count == 1 ? " test" : " tests");
  if (seed) text += " (shuffle seed: " + std::to_string(*seed) + ")";
  plain(text + "\n");
}

void Pieces::list_entry(const TestDescriptor& desc, std::string_view kind_word) {
  plain(std::string(desc.name) + ": " + std::string(kind_word) + "\n");
}

void Pieces::timeout_line(const TestDescriptor& desc) {
  plain("test " + std::string(desc.name) + " has been running for over " + std::to_string(TIMEOUT_WARNING_SECONDS) +
        " seconds\n");
}

// The order of the checks decides when several flags are set: ignored tests show no mode, and an
// expected panic wins over the compile modes.
std::string_view test_mode(const TestDescriptor& desc) {
  if (desc.ignore) return {};
  if (desc.should_panic.expects_panic()) return "should panic";
  if (desc.must_fail_compile) return "compile fail";
  if (desc.compile_only) return "compile";
  return {};
}

// The duration counts nanoseconds, hence the division by 1e9: 3524000000 with two decimals gives
// "3.52s".
std::string seconds_text(Duration duration, int decimals) {
  const double seconds = static_cast<double>(duration.count()) / 1e9;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*fs", decimals, seconds);
  return buffer;
}

std::string samples_text(const BenchSamples& samples) {
  std::string median = thousands(samples.median);
  // Right-aligns the median in 14 columns so that benchmark lines match up: "1,234.50" has 8
  // characters and gets 6 spaces in front. Longer values are not cut.
  if (median.size() < 14) median.insert(0, 14 - median.size(), ' ');
  std::string text = median + " ns/iter (+/- " + thousands(samples.deviation) + ")";
  if (samples.mb_per_second != 0) text += " = " + std::to_string(samples.mb_per_second) + " MB/s";
  return text;
}

// The outcome comes before the name, as in "ok a::b <0.012s>" for a test that took 12 ms. The time
// part is left out when none was measured.
std::string result_log_line(const TestDescriptor& desc, const TestOutcome& outcome, std::optional<Duration> exec_time) {
  std::string word;
  switch (outcome.kind) {
    case TestOutcome::Kind::ok: word = "ok"; break;
    case TestOutcome::Kind::failed: word = "failed"; break;
    case TestOutcome::Kind::failed_with_message: word = "failed: " + outcome.message; break;
    case TestOutcome::Kind::ignored:
      word = desc.ignore_message ? "ignored: " + std::string(*desc.ignore_message) : "ignored";
      break;
    case TestOutcome::Kind::measured: word = samples_text(outcome.samples); break;
    case TestOutcome::Kind::timed_out: word = "failed (time limit exceeded)"; break;
  }
  std::string line = word + " " + std::string(desc.name);
  if (exec_time) line += " <" + seconds_text(*exec_time, 3) + ">";
  return line + "\n";
}

}  // namespace skorrel
