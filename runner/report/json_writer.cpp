/*
 * Turns the callbacks of a listing or a run into JSON lines. Each callback fills an Event member
 * by member, in the order the calls are made, and ends with write_to, which closes the object and
 * hands the whole line to the output. Optional facts such as a shuffle seed or an execution time
 * are left out of the object when they have no value. No state passes from one callback to the
 * next apart from the output itself.
 */
#include "runner/report/json_writer.h"

#include <cmath>
#include <string>

#include "runner/report/shortest_double.h"
#include "text/json_string.h"

namespace skorrel {
namespace {

// One event line, "{ ", members joined by ", ", " }\n", built in memory so that it goes
// out in a single write and never shares a line with another event.
class Event {
 public:
  // json_string has to supply the quotes as well as the escapes, because raw inserts the value as
  // it is.
  Event& text(std::string_view key, std::string_view value) { return raw(key, text::json_string(value)); }
  Event& count(std::string_view key, std::uint64_t value) { return raw(key, std::to_string(value)); }
  Event& flag(std::string_view key, bool value) { return raw(key, value ? "true" : "false"); }
  // JSON has no form for NaN or infinity; a broken measurement must not break the line.
  Event& number(std::string_view key, double value) {
    return raw(key, std::isfinite(value) ? shortest_double(value) : "null");
  }
  // Goes through number, so the same rule for non-finite values covers times.
  Event& seconds(std::string_view key, Duration value) { return number(key, duration_seconds(value)); }

  // Appends the closing brace to line_ itself, so it must be the last call on an Event and be made
  // once.
  void write_to(ReportOutput& out) {
    line_ += " }\n";
    out.write(line_);
  }

 private:
  // Joins an already encoded value to its key. The key is not escaped, so it must be a plain
  // literal without quotes or backslashes. Returning the Event lets calls be chained, even on a
  // temporary, which lives until the end of the full expression and thus through write_to.
  Event& raw(std::string_view key, std::string_view value) {
    // The separator goes before each member but the first, so no trailing comma can arise: two
    // members give { "type": "suite", "event": "discovery" }.
    if (!first_) line_ += ", ";
    first_ = false;
    line_ += '"';
    line_ += key;
    line_ += "\": ";
    line_ += value;
    return *this;
  }

  std::string line_ = "{ ";
  bool first_ = true;
};

// Folds the outcome kinds into the words of a test event. The three failing kinds share "failed";
// result tells them apart by an added message or reason member.
std::string_view result_event(TestOutcome::Kind kind) {
  switch (kind) {
    case TestOutcome::Kind::ok: return "ok";
    case TestOutcome::Kind::ignored: return "ignored";
    case TestOutcome::Kind::failed:
    case TestOutcome::Kind::failed_with_message:
    case TestOutcome::Kind::timed_out: break;
    case TestOutcome::Kind::measured: break;  // reported as a bench event, never here
  }
  return "failed";
}

}  // namespace

JsonWriter::JsonWriter(std::unique_ptr<ReportOutput> out) : out_(std::move(out)) {}

void JsonWriter::list_start() { Event().text("type", "suite").text("event", "discovery").write_to(*out_); }

void JsonWriter::list_entry(const TestDescriptor& desc, std::string_view kind_word) {
  Event()
      .text("type", kind_word)
      .text("event", "discovered")
      .text("name", desc.name)
      .flag("ignore", desc.ignore)
      .text("ignore_message", desc.ignore_message.value_or(""))
      .text("source_path", desc.source_path)
      .count("start_line", desc.start_line)
      .count("start_col", desc.start_col)
      .count("end_line", desc.end_line)
      .count("end_col", desc.end_col)
      .write_to(*out_);
}

// The total is tests plus benchmarks, and ignored is not added to it: 3 tests, 2 benchmarks and 1
// ignored give a total of 5.
void JsonWriter::list_finish(std::uint64_t tests, std::uint64_t benchmarks, std::uint64_t ignored) {
  Event()
      .text("type", "suite")
      .text("event", "completed")
      .count("tests", tests)
      .count("benchmarks", benchmarks)
      .count("total", tests + benchmarks)
      .count("ignored", ignored)
      .write_to(*out_);
}

void JsonWriter::run_start(std::uint64_t test_count, std::optional<std::uint64_t> shuffle_seed) {
  // A named Event instead of one chain, because the seed member is conditional.
  Event event;
  event.text("type", "suite").text("event", "started").count("test_count", test_count);
  if (shuffle_seed) event.count("shuffle_seed", *shuffle_seed);
  event.write_to(*out_);
}

void JsonWriter::test_start(const TestDescriptor& desc) {
  Event().text("type", "test").text("event", "started").text("name", desc.name).write_to(*out_);
}

void JsonWriter::timeout(const TestDescriptor& desc) {
  Event().text("type", "test").text("event", "timeout").text("name", desc.name).write_to(*out_);
}

void JsonWriter::result(const TestDescriptor& desc, const TestOutcome& outcome, std::optional<Duration> exec_time,
                        std::string_view captured, const RunSummary& summary) {
  Event event;
  // A benchmark gets its own event shape and returns early, so neither its execution time nor its
  // captured output is written.
  if (outcome.kind == TestOutcome::Kind::measured) {
    event.text("type", "bench")
        .text("name", desc.name)
        .number("median", outcome.samples.median)
        .number("deviation", outcome.samples.deviation);
    // Zero means that there is no throughput to show, so the member is dropped.
    if (outcome.samples.mb_per_second != 0) event.count("mib_per_second", outcome.samples.mb_per_second);
    event.write_to(*out_);
    return;
  }

  event.text("type", "test").text("name", desc.name).text("event", result_event(outcome.kind));
  if (exec_time) event.seconds("exec_time", *exec_time);
  // Output of a passing test appears only with show_output; for the other kinds that get here any
  // non-empty output is included.
  if (!captured.empty() && (summary.show_output || outcome.kind != TestOutcome::Kind::ok)) {
    event.text("stdout", captured);
  }
  // At most one of these applies: the failure's message, the descriptor's reason for ignoring, or
  // the fixed timeout reason.
  if (outcome.kind == TestOutcome::Kind::failed_with_message) {
    event.text("message", outcome.message);
  } else if (outcome.kind == TestOutcome::Kind::ignored && desc.ignore_message) {
    event.text("message", *desc.ignore_message);
  } else if (outcome.kind == TestOutcome::Kind::timed_out) {
    event.text("reason", "time limit exceeded");
  }
  event.write_to(*out_);
}

// The verdict rests on failed alone, and RunSummary::count also raises that for timeouts, so one
// timed-out test among passing ones gives the event "failed".
void JsonWriter::run_finish(const RunSummary& summary) {
  Event event;
  event.text("type", "suite")
      .text("event", summary.failed == 0 ? "ok" : "failed")
      .count("passed", summary.passed)
      .count("failed", summary.failed)
      .count("ignored", summary.ignored)
      .count("measured", summary.measured)
      .count("filtered_out", summary.filtered_out);
  if (summary.exec_time) event.seconds("exec_time", *summary.exec_time);
  event.write_to(*out_);
}

}  // namespace skorrel
