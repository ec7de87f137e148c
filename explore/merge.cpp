/*
 * Reads the text of one or more records, one JSON value a line, back into trial results and joins
 * them as one exploration. Each line carries a description of its exploration, from which the
 * options that its other values are checked against are rebuilt. The first line that can be read
 * settles which exploration is merged, and the later ones must agree with it in all but what may
 * differ between slices. Fields that earlier forms of the record lacked are filled in or derived
 * on the way. A line that cannot be read throws or is skipped, as the caller chooses, but lines
 * that contradict each other throw either way. The closing lines are checked last, against the
 * sorted trials of their slices.
 */
#include "explore/merge.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <climits>
#include <exception>
#include <map>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "explore/delay_plan.h"
#include "explore/exploration_fields.h"
#include "explore/explain.h"
#include "explore/fault.h"
#include "explore/record.h"
#include "explore/record_fields.h"
#include "platform/process.h"

namespace skorrel::explore {
namespace {

using nlohmann::json;
using std::chrono::milliseconds;

// The upper bound given for whole numbers that are cast to unsigned right after, so that the cast
// cannot cut them.
constexpr std::uint64_t UNSIGNED_MAX = UINT_MAX;

// The description with what a description of before left out filled in, so that it reads
// and compares as one of today.
json completed(json description) {
  for (const ExplorationField& field : exploration_fields()) {
    const std::string key(field.key);
    // A key that is there keeps its value, whatever it is; a missing one without an earlier
    // default stays missing.
    if (field.earlier_default && !description.contains(key)) description[key] = *field.earlier_default;
  }
  return description;
}

// The exploration a description describes, every field read back by its row.
ReproductionContext exploration_of(const RecordFields& description) {
  ReproductionContext exploration;
  for (const ExplorationField& field : exploration_fields()) {
    // A row without a reader leaves its part of the context as it was constructed.
    if (field.read != nullptr) field.read(description, exploration);
  }
  return exploration;
}

// The description with what may differ between the slices of one exploration left out: the
// slice's index, the jobs of the machine it ran on, how the program was called and the form
// of the record.
json comparable(json description) {
  for (const ExplorationField& field : exploration_fields()) {
    if (!field.same_in_every_slice) description.erase(std::string(field.key));
  }
  const std::string shard = description.at("shard").get<std::string>();
  // "2/8" becomes "8": the slice's index may differ, the count of slices must not. A text without
  // a slash stays whole, since npos + 1 wraps to 0.
  description["shard"] = shard.substr(shard.find('/') + 1);
  return description;
}

// The first option in which two descriptions differ, as "NAME A, not B".
std::string first_difference(const json& first, const json& other) {
  // A JSON object is walked in the order of its keys, so the difference named is the first by key,
  // not by importance. The value of `other` comes first in the words: counts of 4 in `first` and 8
  // in `other` give: shard count "8", not "4".
  for (auto item = first.begin(); item != first.end(); ++item) {
    const auto found = other.find(item.key());
    const std::string theirs = found == other.end() ? "nothing" : found->dump();
    if (found == other.end() || *found != item.value()) {
      return (item.key() == "shard" ? std::string("shard count") : item.key()) + " " + theirs + ", not " +
             item.value().dump();
    }
  }
  // Only keys that `first` lacks are left to find here; the loop above has compared all the
  // others.
  for (auto item = other.begin(); item != other.end(); ++item) {
    if (!first.contains(item.key())) return item.key() + " " + item.value().dump() + ", not nothing";
  }
  return "nothing";
}

// What one line's description says: its exploration's options with the line's slice, what
// a reproduction command needs, the form of its record, and what slices compare.
struct Described {
  // As the line had it, before anything was filled in: read_record_line compares it with the next
  // line's to see whether that one needs a reading of its own.
  json raw;
  json comparable;
  Options options;
  ReproductionContext context;
  unsigned version = 1;
};

// The version is read from the raw description and judged before any other field, so that a later
// form is refused as such and not for some field this program does not understand. A description
// without a version counts as version 1.
Described described(const json& raw) {
  Described description;
  description.raw = raw;
  const RecordFields fields(raw, "exploration.");
  description.version = static_cast<unsigned>(fields.whole_or("record_version", 1, 1, UNSIGNED_MAX));
  if (description.version > RECORD_VERSION) {
    throw fields.refusal("record_version", "the form of a later skorrel-explore, which this one cannot read");
  }
  // Both the context and what slices compare come from the completed description, so a record that
  // left a field out matches one that wrote the earlier default.
  const json full = completed(raw);
  description.context = exploration_of(RecordFields(full, "exploration."));
  description.options = description.context.options;
  description.comparable = comparable(full);
  return description;
}

// "exited 3" or "killed by SIGSEGV", as ProcessEnd::text() writes it. A signal's name is taken
// back to its number as this platform names it; one it does not know reads as signal 0.
std::optional<ProcessEnd> process_end_of(const std::string& text) {
  if (text.starts_with("exited ")) {
    std::int32_t code = 0;
    const char* const last = text.data() + text.size();
    // The number starts after the 7 characters of "exited " and must reach the end of the text:
    // "exited 3" gives 3, while "exited 3x", "exited " and a code too large for 32 bits give
    // nothing.
    const auto [end, error] = std::from_chars(text.data() + 7, last, code);
    if (error != std::errc() || end != last || text.size() == 7) return std::nullopt;
    return ProcessEnd{code, std::nullopt};
  }
  if (!text.starts_with("killed by ")) return std::nullopt;
  const std::string name = text.substr(10);
  // The name is looked up by trying the numbers 1 to 127 in turn, so the number found is this
  // platform's, which may not be that of the machine that wrote the record.
  for (int signal = 1; signal < 128; ++signal) {
    if (platform::signal_name(signal) == name) return ProcessEnd{-1, signal};
  }
  return ProcessEnd{-1, 0};
}

// Nothing when the field holds no text; a text of neither form is refused, so that a damaged end
// does not pass for a missing one.
std::optional<ProcessEnd> end_at(const RecordFields& fields, std::string_view key) {
  const std::optional<std::string> text = fields.optional_text(key);
  if (!text) return std::nullopt;
  const std::optional<ProcessEnd> end = process_end_of(*text);
  if (!end) throw fields.refusal(key, "neither \"exited CODE\" nor \"killed by SIGNAL\"");
  return end;
}

MessageHistory message_of(const RecordFields& entry, const Options& options) {
  MessageHistory message;
  message.token = entry.text("token");
  // The range is checked against the senders of the line's own exploration, which is why the
  // options have to be read before any message.
  message.sender = static_cast<unsigned>(entry.whole("sender", 1, options.plan.senders));
  message.send_started_ms = entry.optional_time("send_started_ms");
  message.send_done_ms = entry.optional_time("send_done_ms");
  if (entry.contains("send_end")) {
    message.send_end = end_at(entry, "send_end");
  } else {
    // Records of before: the exit code alone, -1 for a signal.
    const json& status = entry.value("send_status");
    // A status that is no integer becomes INT64_MIN, which the range check below refuses, so one
    // refusal serves both cases.
    const std::int64_t code = status.is_number_integer() ? status.get<std::int64_t>() : INT64_MIN;
    if (code < INT32_MIN || code > INT32_MAX) throw entry.refusal("send_status", "not an exit code");
    message.send_end = ProcessEnd{static_cast<std::int32_t>(code), std::nullopt};
  }
  message.send_error = entry.text("send_stderr");
  message.stream_count = entry.whole("stream");
  message.hook_counts = entry.wholes("hooks");
  message.stream_seen_ms = entry.optional_time("stream_seen_ms");
  return message;
}

// Adds one drawn fault and one firing for each fault of the exploration, in its order, whether or
// not the line tells of them; settings.faults and fired therefore stay parallel.
void read_faults(const RecordFields& line, const Options& options, TrialResult& result) {
  std::vector<RecordFields> faults;
  if (!options.faults.empty() && line.contains("faults")) {
    faults = line.objects("faults");
    // Entries are matched with the exploration's faults by position alone, so a different count
    // would pair them wrongly.
    if (faults.size() != options.faults.size()) {
      throw line.refusal("faults", "not the " + std::to_string(options.faults.size()) + " faults of its exploration");
    }
  }
  for (std::size_t i = 0; i < options.faults.size(); ++i) {
    const Fault& fault = options.faults[i];
    // Without a recorded delay the shortest of the range stands, which for a range of a single
    // value is the exact one.
    DrawnFault drawn{fault, fault.action.delay.from_ms};
    FaultFiring firing;
    if (i < faults.size()) {
      const RecordFields& entry = faults[i];
      if (entry.has("delay_ms")) {
        const std::uint64_t delay = entry.whole("delay_ms");
        // Compared at 64 bits, before the cast to unsigned below. For delays from 5 to 20 an entry
        // of 12 is taken, and 25 is refused.
        if (delay < fault.action.delay.from_ms || delay > fault.action.delay.to_ms) {
          throw entry.refusal("delay_ms", "outside the fault's delays " + fault.action.delay.text());
        }
        drawn.delay_ms = static_cast<unsigned>(delay);
      }
      firing.fired = entry.whole_or("fired", 0);
      firing.most_calls = entry.whole_or("most_calls", 0);
    }
    result.settings.faults.push_back(std::move(drawn));
    result.fired.push_back(firing);
  }
}

void read_hook_checks(const RecordFields& line, TrialResult& result) {
  if (line.contains("hook_checks")) {
    for (const RecordFields& entry : line.objects("hook_checks")) {
      HookCheckRun hook;
      // Both times are read with time, not optional_time as elsewhere, while an entry without an
      // end gets a default ProcessEnd.
      hook.started_ms = entry.time("started_ms");
      hook.done_ms = entry.time("done_ms");
      hook.end = end_at(entry, "end").value_or(ProcessEnd{});
      result.hook_checks.push_back(std::move(hook));
    }
  } else if (const std::optional<double> done = line.optional_time("hook_done_ms")) {
    // Records of before: one hook check, its end alone.
    result.hook_checks.push_back({*done, *done, ProcessEnd{0, std::nullopt}, ""});
  }
}

void read_messages(const RecordFields& line, const Options& options, TrialResult& result) {
  if (line.contains("messages")) {
    for (const RecordFields& entry : line.objects("messages")) result.messages.push_back(message_of(entry, options));
    result.unexpected_lines = line.texts("unexpected_lines");
    result.unexpected_left_out = line.whole_or("unexpected_lines_left_out", 0);
    // The older form below has fields of its own for the counts, so the two are not mixed.
    return;
  }
  // A record of one message from before: its counts and times at the top level.
  MessageHistory message;
  message.sender = 1;
  message.send_done_ms = line.optional_time("send_done_ms");
  // A time at which the send was done is taken as an exit with code 0; without one, no end is set.
  if (message.send_done_ms) message.send_end = ProcessEnd{0, std::nullopt};
  message.stream_count = line.whole("stream_count");
  message.hook_counts = {line.whole("hook_count")};
  message.stream_seen_ms = line.optional_time("stream_seen_ms");
  result.messages.push_back(std::move(message));
}

// `options` are the exploration's, with the line's slice.
TrialResult trial_of(const RecordFields& line, const Options& options) {
  TrialResult result;
  TrialSettings& settings = result.settings;
  // The line gives what was drawn or observed for this trial; the settings that are the same for
  // the whole exploration are copied from the options.
  settings.number = line.whole("trial", 1, options.trials);
  // Trials are dealt to the slices in turn: with 4 slices, trial 6 gives (6 - 1) % 4 + 1 = 2.
  // position_in_slice relies on the same dealing, so the two must change together.
  const std::uint64_t slice = (settings.number - 1) % options.shard_count + 1;
  if (slice != options.shard) {
    throw ExploreError("trial " + std::to_string(settings.number) + " is of slice " + std::to_string(slice) + " of " +
                       std::to_string(options.shard_count) + ", not of its line's slice " +
                       std::to_string(options.shard));
  }
  const std::uint64_t delay = line.whole("hook_delay_ms");
  // The limit is tested first, on the 64-bit value, so that a huge number cannot be cut by the
  // cast into one that the plan holds.
  if (delay > MAX_DELAY_MS || !options.hook_delay.holds(static_cast<unsigned>(delay))) {
    throw line.refusal("hook_delay_ms", "outside the hook delays " + options.hook_delay.text());
  }
  const auto settle = line.parsed("settle", [](const std::string& text) { return parse_settle(text); });
  const auto pulse_interval_ms = static_cast<unsigned>(line.whole("pulse_interval_ms", 1, UNSIGNED_MAX));
  settings.timing = trial_timing(milliseconds(delay), pulse_interval_ms, settle, options.linger);
  settings.deadline = milliseconds(options.deadline_ms);
  settings.product = options.product;
  settings.one_cpu = options.one_cpu;
  settings.hogs = options.hogs;
  settings.plan = options.plan;
  settings.expect = options.expect;
  read_faults(line, options, result);
  const std::optional<Outcome> outcome = outcome_named(line.text("outcome"));
  if (!outcome) throw ExploreError("unknown outcome " + shown(line.value("outcome")));
  result.outcome = *outcome;
  result.failure = line.optional_text("failure").value_or("");
  result.verdict_ms = line.optional_time("verdict_ms");
  result.ended_s = line.optional_time("ended_s");
  result.stream_text = line.optional_text("stream_stdout").value_or("");
  result.hook_text = line.optional_text("hook_stdout").value_or("");
  // A flag that the line lacks reads as false.
  result.listener_restarted = line.flag_or("listener_restarted", false);
  result.hook_check_killed = line.flag_or("hook_check_killed", false);
  result.listener_end = end_at(line, "listener_end");
  read_hook_checks(line, result);
  read_messages(line, options, result);
  return result;
}

// How a slice's record ended, from its closing line.
struct Closing {
  RunEnd end = RunEnd::done;
  std::uint64_t trials_run = 0;
};

// A slice that is done must have run all the trials planned for it; one that ended for another
// reason may have run any number from 0 up to that.
Closing closing_of(const RecordFields& line, const Options& options) {
  Closing closing;
  const std::optional<RunEnd> end = run_end_named(line.text("slice_end"));
  if (!end) throw line.refusal("slice_end", "not done, duration, until_violation, interrupted nor stopped");
  closing.end = *end;
  const std::uint64_t planned = shard_trials(options);
  // With more slices than trials some slices get none, such as slice 4 of 4 when there are 3
  // trials, and a closing line for one of those is refused.
  if (planned == 0) {
    throw ExploreError("slice " + std::to_string(options.shard) + " of " + std::to_string(options.shard_count) +
                       " holds no trial of " + std::to_string(options.trials));
  }
  closing.trials_run = line.whole("trials_run", 0, planned);
  if (closing.end == RunEnd::done && closing.trials_run != planned) {
    throw line.refusal("trials_run", "not the " + std::to_string(planned) + " trials of a slice done");
  }
  return closing;
}

// One line read: its description, and the trial it holds or how its slice ended.
struct ReadLine {
  // On a line that was read, exactly one of the three is set. merge_records looks for a closing
  // and an explanation first and takes the trial only when both are empty.
  std::optional<TrialResult> trial;
  std::optional<Closing> closing;
  std::optional<Explanation> explanation;
};

json parsed_line(const std::string& content) {
  try {
    return json::parse(content);
  } catch (const json::parse_error& error) {
    // The parser stops past the end of a line that stops inside a value.
    if (error.byte > content.size()) throw ExploreError("the line ends before its JSON does (cut short?)");
    throw ExploreError("not JSON (at byte " + std::to_string(error.byte) + ")");
  }
}

// Reads one line; `description` is the line before's, and becomes this one's. Throws
// ExploreError for a line that cannot be read.
ReadLine read_record_line(const std::string& content, std::optional<Described>& description) {
  const json parsed = parsed_line(content);
  const RecordFields line(parsed, "");
  if (!line.contains("exploration")) throw ExploreError("not a trial of a skorrel-explore record (no exploration)");
  // Lines that follow each other mostly repeat one description, so it is read again only when its
  // raw JSON changes. The same object is passed on from file to file.
  if (!description || description->raw != line.value("exploration")) {
    // Emptied first, so that when described throws, the next line does not find the description of
    // an earlier one but has its own read.
    description.reset();
    description = described(line.value("exploration"));
  }
  ReadLine read;
  // What a line is follows from the keys it has; one with neither of these is read as a trial and
  // refused if a trial's fields are missing.
  if (line.contains("slice_end")) {
    read.closing = closing_of(line, description->options);
  } else if (line.contains("explanation")) {
    read.explanation = explanation_from_json(line.value("explanation"));
  } else {
    read.trial = trial_of(line, description->options);
  }
  return read;
}

// A message fit to follow the line's place: an exception of the JSON library that a check
// above missed loses its code.
std::string words_of(const std::exception& error) {
  const std::string text = error.what();
  // The library's messages begin with a code such as "[json.exception.type_error.302] ", and the
  // words wanted start 2 characters after its bracket.
  const std::size_t code_end = text.find("] ");
  if (!text.starts_with("[json.exception.") || code_end == std::string::npos) return text;
  return text.substr(code_end + 2);
}

// Where a line stands: an index into the names given to merge_records, and a line number from 1,
// so that errors can name both lines of a conflict.
struct Place {
  std::size_t file = 0;
  std::size_t line = 0;
};

std::string place_text(const std::vector<std::string>& names, const Place& place) {
  return names[place.file] + ":" + std::to_string(place.line);
}

std::string trials_words(std::uint64_t count) { return std::to_string(count) + (count == 1 ? " trial" : " trials"); }

// A trial's place in its slice, from 1.
std::uint64_t position_in_slice(std::uint64_t number, unsigned slice_count) { return (number - 1) / slice_count + 1; }

// The closing lines the slices' trials contradict: more trials than the slice says it ran,
// or, for a run that takes its trials in order and records every one it started, a trial
// beyond them.
void check_closings(const std::vector<std::string>& names, const std::map<unsigned, SliceRecord>& slices,
                    const std::map<unsigned, Place>& closed_at, const std::map<std::uint64_t, Place>& seen,
                    unsigned slice_count) {
  for (const auto& [index, slice] : slices) {
    // A slice without a closing line says nothing its trials could contradict. Fewer trials than a
    // closing line tells of are not refused either.
    if (!slice.end) continue;
    // The lookup cannot miss: merge_records notes a closing line's place before it sets the
    // slice's end.
    const std::string closing = place_text(names, closed_at.at(index));
    if (slice.trials.size() > slice.trials_run) {
      throw ExploreError(closing + " closes its slice after " + trials_words(slice.trials_run) +
                         ", but the records hold " + std::to_string(slice.trials.size()) + " of it");
    }
    // An interrupted or stopped run may have lost an early trial and recorded a later one, so a
    // high number proves nothing there. The test for an empty slice keeps back() below valid.
    if (*slice.end == RunEnd::interrupted || *slice.end == RunEnd::stopped || slice.trials.empty()) continue;
    // The highest number, because merge_records has sorted the slice's trials before this check.
    const std::uint64_t last = slice.trials.back();
    // For example, trial 10 of 4 slices is the (10 - 1) / 4 + 1 = 3rd of slice 2, so a closing
    // line that tells of 2 trials contradicts it.
    if (position_in_slice(last, slice_count) > slice.trials_run) {
      throw ExploreError(place_text(names, seen.at(last)) + ": trial " + std::to_string(last) + " is beyond the " +
                         trials_words(slice.trials_run) + " its slice ran (" + closing + ")");
    }
  }
}

}  // namespace

// `names` and `texts` run parallel: the name at an index is used in messages about the text at
// that index.
MergedRecords merge_records(const std::vector<std::string>& names, const std::vector<std::string>& texts,
                            BadLines bad_lines) {
  MergedRecords merged;
  std::optional<Described> first;
  std::string first_name;
  std::optional<Described> description;  // the last line's
  std::map<std::uint64_t, Place> seen;   // trial number: where it is
  std::map<unsigned, SliceRecord> slices;
  std::map<unsigned, Place> closed_at;
  for (std::size_t file = 0; file < texts.size(); ++file) {
    const std::string& text = texts[file];
    std::size_t at = 0;
    for (std::size_t number = 1; at < text.size(); ++number) {
      // A last line without a newline ends at the end of the text; `at` then lands one past it and
      // the loop stops.
      const std::size_t end = std::min(text.find('\n', at), text.size());
      const Place here{file, number};
      const std::string place = place_text(names, here);
      const std::string content = text.substr(at, end - at);
      // Moved on before any `continue` below, or a blank or skipped line would be read again for
      // ever.
      at = end + 1;
      // Blank lines are passed over but still counted, so the numbers in messages match those an
      // editor shows.
      if (content.find_first_not_of(" \t\r") == std::string::npos) continue;
      ReadLine read;
      try {
        read = read_record_line(content, description);
      } catch (const std::exception& error) {
        const std::string why = place + ": " + words_of(error);
        if (bad_lines == BadLines::refuse) throw ExploreError(why);
        merged.skipped.push_back(why);
        // Left before `first` is looked at, so a skipped line never decides which exploration is
        // being merged.
        continue;
      }
      if (!first) {
        first = description;
        first_name = names[file];
        merged.options = first->options;
        // Taken before the count is set to 1 below, since check_closings needs the real number of
        // slices to place a trial.
        merged.slice_count = merged.options.shard_count;
        // The options of the whole exploration, which the report's header shows.
        merged.options.shard = 1;
        merged.options.shard_count = 1;
        merged.context = first->context;
      } else if (description->comparable != first->comparable) {
        throw ExploreError(place + (read.trial ? " is a trial" : read.explanation ? " explains a trial" : " closes a slice") +
                           " of another exploration than " +
                           first_name + "'s: " + first_difference(first->comparable, description->comparable));
      }
      // Created by whichever line names the slice first, so a slice known only from its closing
      // line is in the result too, with no trials.
      SliceRecord& slice = slices[description->options.shard];
      slice.index = description->options.shard;
      // One line in a form of version 2 or later marks the slice for good; older lines of the same
      // slice do not take that back.
      slice.closes = slice.closes || description->version >= 2;
      if (read.closing) {
        // emplace leaves the first place as it was, so the message can point back to it.
        if (const auto [earlier, inserted] = closed_at.emplace(slice.index, here); !inserted) {
          throw ExploreError(place + " closes slice " + std::to_string(slice.index) + " again, after " +
                             place_text(names, earlier->second));
        }
        slice.end = read.closing->end;
        slice.trials_run = read.closing->trials_run;
        continue;
      }
      if (read.explanation) {
        merged.explanations.push_back(std::move(*read.explanation));
        continue;
      }
      TrialResult& result = *read.trial;
      // Trial numbers run through the whole exploration, so one map finds a repeat within a file
      // as well as between files, such as the same record given twice.
      const auto [where, inserted] = seen.emplace(result.settings.number, here);
      if (!inserted) {
        throw ExploreError("trial " + std::to_string(result.settings.number) + " is in " + names[where->second.file] +
                           " and again at " + place);
      }
      // The latest end of any trial, not a sum over the slices. Trials without a time leave it as
      // it is.
      if (result.ended_s) merged.elapsed_s = std::max(merged.elapsed_s, *result.ended_s);
      // The number is noted before the result is moved away in the next step.
      slice.trials.push_back(result.settings.number);
      merged.results.push_back(std::move(result));
    }
  }
  // True when every line was blank or skipped. A closing line or an explanation alone sets
  // `first`, so such records pass with no results.
  if (!first) throw ExploreError("the records hold no trial");
  // Files may come in any order, and so may the trials within one; numbers are unique by now, so
  // the order is fully settled.
  std::sort(merged.results.begin(), merged.results.end(),
            [](const TrialResult& a, const TrialResult& b) { return a.settings.number < b.settings.number; });
  // Must come before check_closings, which takes a slice's last entry for its highest trial.
  for (auto& [index, slice] : slices) std::sort(slice.trials.begin(), slice.trials.end());
  check_closings(names, slices, closed_at, seen, merged.slice_count);
  // The slices are moved out only after the check has used them, and come in ascending order of
  // their index, as the map keeps them.
  for (auto& [index, slice] : slices) merged.slices.push_back(std::move(slice));
  return merged;
}

}  // namespace skorrel::explore
