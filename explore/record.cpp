/*
 * Turns trial results into JSON, one object to a line, and appends them to a record file.
 * record_line builds a trial's object, with message_entry for each of its messages, and
 * closing_line builds the one that ends a slice. RecordFile holds the open stream, the exploration
 * description it adds to its lines, and the count of trials written; its writes all end in put.
 * The closing line takes that count, so close belongs after the last trial.
 */
#include "explore/record.h"

#include <cerrno>
#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "explore/error.h"
#include "explore/exploration_fields.h"
#include "platform/file_io.h"
#include "platform/os_error.h"

namespace skorrel::explore {
namespace {

// Keeps three decimals of a millisecond, so 12.34567 becomes 12.346. A time that was never taken
// becomes null, which keeps it apart from a real 0.
nlohmann::json rounded_ms(const std::optional<double>& value) {
  if (!value) return nullptr;
  // Microseconds are as fine as the clocks involved are worth.
  return std::round(*value * 1000.0) / 1000.0;
}


}  // namespace

// Keys and values both come from the exploration_fields() table, so a field added there appears
// here without a change. The ordered JSON type keeps the table's order.
nlohmann::ordered_json exploration_description(const ReproductionContext& exploration) {
  nlohmann::ordered_json description;
  for (const ExplorationField& field : exploration_fields()) description[std::string(field.key)] = field.write(exploration);
  return description;
}

namespace {

nlohmann::ordered_json end_text(const std::optional<ProcessEnd>& end) {
  if (!end) return nullptr;
  return end->text();
}

nlohmann::ordered_json message_entry(const TrialResult& result, const MessageHistory& message) {
  nlohmann::ordered_json entry;
  entry["token"] = message.token;
  entry["sender"] = message.sender;
  entry["send_started_ms"] = rounded_ms(message.send_started_ms);
  entry["send_done_ms"] = rounded_ms(message.send_done_ms);
  // The exit code as before, null for a send that died by a signal or never ended; how it
  // ended in words beside it.
  entry["send_status"] = message.send_end && !message.send_end->signal ? nlohmann::ordered_json(message.send_end->code)
                                                                       : nlohmann::ordered_json(nullptr);
  entry["send_end"] = end_text(message.send_end);
  entry["send_stderr"] = message.send_error;
  // A trial stopped before its verdict counted no copies: its messages have no fate.
  entry["fate"] = result.verdict_ms ? nlohmann::ordered_json(fate_name(result.fate_of(message)))
                                    : nlohmann::ordered_json(nullptr);
  entry["stream"] = message.stream_count;
  entry["hooks"] = message.hook_counts;
  entry["stream_seen_ms"] = rounded_ms(message.stream_seen_ms);
  return entry;
}

}  // namespace

// Keys appear in the order they are assigned here. Most are present in every trial, with null for
// a missing value, but a few are left out altogether when they do not apply, so a reader must
// allow for both.
std::string record_line(const TrialResult& result, const nlohmann::ordered_json& exploration) {
  nlohmann::ordered_json line;
  const TrialSettings& settings = result.settings;
  line["trial"] = settings.number;
  line["hook_delay_ms"] = settings.hook_delay_ms();
  line["pulse_interval_ms"] = settings.timing.pulse_interval_ms;
  line["settle"] = settings.timing.settle.text();
  line["cpu"] = settings.one_cpu ? "one" : "any";
  line["hogs"] = settings.hogs;
  // A trial without faults has none of these three keys, rather than an empty list and two false
  // values.
  if (!settings.faults.empty()) {
    nlohmann::ordered_json faults = nlohmann::ordered_json::array();
    for (std::size_t i = 0; i < settings.faults.size(); ++i) {
      const DrawnFault& drawn = settings.faults[i];
      nlohmann::ordered_json fault;
      fault["fault"] = drawn.fault.text;
      fault["delay_ms"] =
          drawn.fault.has_dimension() ? nlohmann::ordered_json(drawn.delay_ms) : nlohmann::ordered_json(nullptr);
      // Counts are matched to faults by position. A result that holds fewer counts than there are
      // faults, as when fired is empty, is written with 0 for the rest instead of being read past
      // its end.
      fault["fired"] = i < result.fired.size() ? result.fired[i].fired : 0;
      fault["most_calls"] = i < result.fired.size() ? result.fired[i].most_calls : 0;
      faults.push_back(std::move(fault));
    }
    line["faults"] = std::move(faults);
    line["listener_restarted"] = result.listener_restarted;
    line["hook_check_killed"] = result.hook_check_killed;
  }
  line["outcome"] = outcome_name(result.outcome);
  line["stream_count"] = result.stream_count();
  line["hook_count"] = result.hook_count();
  // The text is written only for a failed trial; for other outcomes it is null whatever the field
  // holds.
  line["failure"] = result.outcome == Outcome::failed ? nlohmann::json(result.failure) : nlohmann::json(nullptr);
  // The first message's and the first hook check's times, as a record of one message has
  // always had them; every message's and hook check's are below.
  const MessageHistory* first = result.messages.empty() ? nullptr : &result.messages.front();
  // A trial without messages has no first one, so its times are null.
  line["send_done_ms"] = rounded_ms(first != nullptr ? first->send_done_ms : std::nullopt);
  line["hook_done_ms"] = rounded_ms(result.hook_checks.empty() ? std::nullopt
                                                                  : std::optional<double>(result.hook_checks.front().done_ms));
  line["stream_seen_ms"] = rounded_ms(first != nullptr ? first->stream_seen_ms : std::nullopt);
  line["verdict_ms"] = rounded_ms(result.verdict_ms);
  line["hook_delay_got_ms"] = rounded_ms(result.hook_delay_got_ms());
  line["listener_end"] = end_text(result.listener_end);
  nlohmann::ordered_json hook_checks = nlohmann::ordered_json::array();
  for (const HookCheckRun& hook : result.hook_checks) {
    nlohmann::ordered_json entry;
    entry["started_ms"] = rounded_ms(hook.started_ms);
    entry["done_ms"] = rounded_ms(hook.done_ms);
    entry["end"] = hook.end.text();
    hook_checks.push_back(std::move(entry));
  }
  line["hook_checks"] = std::move(hook_checks);
  nlohmann::ordered_json messages = nlohmann::ordered_json::array();
  for (const MessageHistory& message : result.messages) messages.push_back(message_entry(result, message));
  line["messages"] = std::move(messages);
  line["unexpected_lines"] = result.unexpected_lines;
  if (result.unexpected_left_out > 0) line["unexpected_lines_left_out"] = result.unexpected_left_out;
  if (result.ended_s) line["ended_s"] = std::round(*result.ended_s * 1000.0) / 1000.0;
  // The raw outputs are kept only when a verdict was reached and some message was duplicated or
  // lost. This does not ask which guarantee applies, so a tolerated duplicate keeps its evidence
  // too.
  if (result.verdict_ms &&
      result.messages_with(MessageFate::duplicated) + result.messages_with(MessageFate::lost) > 0) {
    line["stream_stdout"] = result.stream_text;
    line["hook_stdout"] = result.hook_text;
  }
  if (!exploration.is_null()) line["exploration"] = exploration;
  // Texts from the product may hold anything: invalid UTF-8 is replaced, not thrown about.
  return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::string closing_line(RunEnd end, std::uint64_t trials_run, const nlohmann::ordered_json& exploration) {
  nlohmann::ordered_json line;
  line["slice_end"] = run_end_name(end);
  line["trials_run"] = trials_run;
  if (!exploration.is_null()) line["exploration"] = exploration;
  // An indent of -1 puts the whole object on one line, and line breaks inside strings are escaped,
  // so the newline added here is the only one. That is what lets a reader split the file by lines.
  return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

RecordFile::RecordFile(const std::filesystem::path& path, nlohmann::ordered_json exploration)
    : path_(path), exploration_(std::move(exploration)) {
  // A file that cannot be created is reported as ExploreError, the same type that put throws for a
  // failed write.
  try {
    out_ = platform::create_file_stream(path, "cannot create " + platform::path_to_utf8(path));
  } catch (const platform::OsError& error) {
    throw ExploreError(error.what());
  }
}

// The count goes up only after put returns, so a trial whose write threw is not counted.
void RecordFile::write(const TrialResult& result) {
  put(record_line(result, exploration_));
  ++written_;
}

// Explanations go into the same file but leave the trial count alone.
void RecordFile::write(const Explanation& explanation) { put(explanation_line(explanation, exploration_)); }

// The line is taken by value, so the exploration can be added without touching the caller's
// object; a key of that name already in it is replaced. The caller says through trial whether the
// line counts towards the closing total.
void RecordFile::write(nlohmann::ordered_json line, bool trial) {
  if (!exploration_.is_null()) line["exploration"] = exploration_;
  put(line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n");
  if (trial) ++written_;
}

// After three counted trials the closing line says trials_run 3; explanations written in between
// do not change that.
void RecordFile::close(RunEnd end) { put(closing_line(end, written_, exploration_)); }

// Each line is flushed before put returns, so an error shows at the line that caused it and lines
// already written do not wait in the stream's buffer. The flush is tried only when fwrite took
// every byte.
void RecordFile::put(const std::string& line) {
  if (std::fwrite(line.data(), 1, line.size(), out_.get()) != line.size() || std::fflush(out_.get()) != 0) {
    // The failed write's own error: errno, or on Windows that of the WriteFile under it.
    const int error = platform::last_os_error();
    // Built only after the error code has been read, since the work done here could overwrite it.
    const std::string what = "cannot write to " + platform::path_to_utf8(path_);
    if (error == 0) throw ExploreError(what + ": the write failed");
    throw ExploreError(what, error);
  }
}

}  // namespace skorrel::explore
