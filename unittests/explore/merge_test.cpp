/*
 * Checks, on texts built in memory, that the explorer's records can be merged back into one
 * exploration and judged for completeness. A slice's options become a description, which goes into
 * its trial lines and its closing line; the joined lines make a record, and `merge_records` takes
 * such records beside the names used in its messages. The tests then compare the merged trials and
 * options, the wording of a refusal, or what `completeness` says of the result. Trials must suit
 * the options they are recorded under, since the reader checks numbers, slices and delays against
 * them.
 */
#include "explore/merge.h"

#include <chrono>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "explore/completeness.h"
#include "explore/record.h"
#include "unittests/explore/trial_fixture.h"

namespace skorrel::explore {
namespace {

Options sliced(unsigned shard, unsigned count) {
  Options options;
  options.trials = 4;
  options.seed = 11;
  options.product = "/m";
  options.faults = {parse_fault("listener:rename:delay=0..9")};
  options.shard = shard;
  options.shard_count = count;
  // Each slice's machine may have another strace.
  options.tracer_version = shard == 1 ? "6.1" : "6.2";
  return options;
}

// Derives the varying fields from the number, so that a value read back shows which trial it came
// from: trial 2 has a hook delay of 20 ms, a fault delay of 2 ms and a fired count of 2. Nothing
// is checked here. Under the default hook delays the number may be 10 at most, as trial 11 would
// get 110 ms and be refused on reading.
TrialResult ended(std::uint64_t number, Outcome outcome, double ended_s) {
  TrialResult result = testing::one_message(number, static_cast<unsigned>(10 * number), outcome,
                                            outcome == Outcome::duplicated ? 2 : 1, 0);
  // The remainder keeps the delay within the fault's own range of 0..9, which the reader enforces:
  // trial 48 gets 8.
  result.settings.faults = {{sliced(1, 1).faults.front(), static_cast<unsigned>(number % 10)}};
  result.fired = {{number, 3}};
  result.stream_text = "T\n";
  result.failure = outcome == Outcome::failed ? "it broke" : "";
  result.ended_s = ended_s;
  return result;
}

// The program name and the morv fault are the same for all records made here and come back in
// `merged.context`, so two such records can disagree only in their options.
nlohmann::ordered_json description_of(const Options& options) {
  return exploration_description({"skorrel-explore", "claim_late:5", options});
}

// Writes the lines in the order given, not by number, and adds no closing line, so the result
// looks like the record of a run that was cut off.
std::string record_of(const Options& options, const std::vector<TrialResult>& trials) {
  const nlohmann::ordered_json description = description_of(options);
  std::string text;
  for (const TrialResult& trial : trials) text += record_line(trial, description);
  return text;
}

// The record of a slice as a run that ended by `end` writes it.
std::string closed(const Options& options, const std::vector<TrialResult>& trials, RunEnd end) {
  // The count in the closing line is that of the trials passed in, so the record agrees with
  // itself. A test that needs a contradiction calls `closing_line` directly.
  return record_of(options, trials) + closing_line(end, trials.size(), description_of(options));
}

// Hands over slice 2 before slice 1, and trial 4 before trial 2, so that the order by number can
// come only from the merge. The slices also differ in tracer version, which must not make them two
// explorations.
TEST(MergeRecords, TheSlicesOfOneExplorationGiveItsTrialsInOrderWithTheirOptions) {
  const MergedRecords merged = merge_records(
      {"a", "b"}, {record_of(sliced(2, 2), {ended(4, Outcome::failed, 0.5), ended(2, Outcome::duplicated, 0.25)}),
                   record_of(sliced(1, 2), {ended(1, Outcome::stream, 1.5), ended(3, Outcome::hook, 0.75)})});
  ASSERT_EQ(merged.results.size(), 4u);
  for (std::uint64_t n = 1; n <= 4; ++n) EXPECT_EQ(merged.results[n - 1].settings.number, n);
  const TrialResult& duplicated = merged.results[1];
  EXPECT_EQ(duplicated.outcome, Outcome::duplicated);
  EXPECT_EQ(duplicated.stream_text, "T\n");
  EXPECT_EQ(duplicated.settings.hook_delay_ms(), 20u);
  ASSERT_EQ(duplicated.settings.faults.size(), 1u);
  EXPECT_EQ(duplicated.settings.faults[0].delay_ms, 2u);
  ASSERT_EQ(duplicated.fired.size(), 1u);
  EXPECT_EQ(duplicated.fired[0].fired, 2u);
  ASSERT_EQ(duplicated.messages.size(), 1u);
  EXPECT_EQ(duplicated.messages[0].stream_count, 2u);
  EXPECT_EQ(duplicated.messages[0].send_started_ms, 8.0);
  EXPECT_EQ(merged.results[3].failure, "it broke");
  EXPECT_EQ(merged.elapsed_s, 1.5);  // the longest slice
  EXPECT_EQ(merged.options.seed, 11u);
  EXPECT_EQ(merged.options.trials, 4u);
  ASSERT_EQ(merged.options.faults.size(), 1u);
  EXPECT_EQ(merged.options.faults[0].text, "listener:rename:delay=0..9");
  // The merged options stand for the whole exploration, hence 1 slice although both records say 2.
  // The count that was read is kept apart, in `merged.slice_count`.
  EXPECT_EQ(merged.options.shard_count, 1u);
  EXPECT_EQ(merged.context.morv_fault, "claim_late:5");
  EXPECT_EQ(merged.context.program, "skorrel-explore");
  // The header names strace as the first record has it.
  EXPECT_EQ(merged.options.tracer_version, "6.2");
}

// Lines as the explorer wrote them before every trial carried its messages and hook checks:
// one message's counts and times at the top level, or several messages with their exit codes.
TEST(MergeRecords, ReadsRecordsOfTheEarlierForm) {
  // This description has neither `record_version` nor `linger_ms`. Both trial lines end with the
  // same one, so they belong to one exploration although their own forms differ.
  const std::string exploration =
      R"("exploration":{"trials":2,"duration_s":null,"until_violation":false,"hook_delay":"10","pulse_interval_ms":10,)"
      R"("settle":"ready","seed":5,"product":"/m","faults":[],"expect":"exactly-once","cpu":"any","hogs":0,)"
      R"("deadline_ms":10000,"messages":2,"senders":1,"hook_checks":1,"jobs":4,"shard":"1/1","program":"x",)"
      R"("morv_fault":null})";
  const std::string one =
      R"({"trial":1,"hook_delay_ms":10,"pulse_interval_ms":10,"settle":"ready","cpu":"any","hogs":0,)"
      R"("outcome":"stream","stream_count":1,"hook_count":0,"failure":null,"send_done_ms":5.0,"hook_done_ms":20.0,)"
      R"("stream_seen_ms":9.0,"verdict_ms":30.0,)" + exploration + "}\n";
  const std::string several =
      R"({"trial":2,"hook_delay_ms":10,"pulse_interval_ms":10,"settle":"ready","cpu":"any","hogs":0,)"
      R"("outcome":"lost","stream_count":1,"hook_count":0,"failure":null,"send_done_ms":5.0,"hook_done_ms":20.0,)"
      R"("stream_seen_ms":null,"verdict_ms":30.0,"messages":[)"
      R"({"token":"A_1","sender":1,"send_started_ms":1.0,"send_done_ms":5.0,"send_status":0,"send_stderr":"",)"
      R"("fate":"stream","stream":1,"hooks":[0]},)"
      R"({"token":"A_2","sender":1,"send_started_ms":5.0,"send_done_ms":9.0,"send_status":0,"send_stderr":"",)"
      R"("fate":"lost","stream":0,"hooks":[0]}],"unexpected_lines":[],)" + exploration + "}\n";
  const MergedRecords merged = merge_records({"old"}, {one + several});
  ASSERT_EQ(merged.results.size(), 2u);
  // The counts and times at the top level must turn into one message and one hook check:
  // `stream_count` 1 gives the fate stream, and `hook_done_ms` 20.0 becomes the time the check was
  // done.
  const TrialResult& single = merged.results[0];
  ASSERT_EQ(single.messages.size(), 1u);
  EXPECT_EQ(single.messages[0].stream_count, 1u);
  EXPECT_EQ(single.fate_of(single.messages[0]), MessageFate::stream);
  ASSERT_EQ(single.hook_checks.size(), 1u);
  EXPECT_EQ(single.hook_checks[0].done_ms, 20.0);
  // Before, latency was not measured from the send's start: the record has none to give.
  EXPECT_TRUE(single.latencies_ms().empty());
  const TrialResult& many = merged.results[1];
  ASSERT_EQ(many.messages.size(), 2u);
  EXPECT_EQ(many.messages_with(MessageFate::lost), 1u);
  EXPECT_EQ(many.latencies_ms(), std::vector<double>{});  // no copy was timed then
  // A linger that the description does not mention reads as zero, not as an error.
  EXPECT_EQ(merged.options.linger.count(), 0);

  // Before several messages, the description named none of the plan: one of each. Nor did
  // it close the record: whole, as it holds every trial.
  std::string oldest = one;
  for (const char* key : {R"("messages":2,)", R"("senders":1,)", R"("hook_checks":1,)"}) {
    // Each key is taken out together with its comma, so that the rest is still JSON. If a key were
    // not in the text, `find` would give npos and `erase` would throw.
    oldest.erase(oldest.find(key), std::string(key).size());
  }
  // Two lines with the same number would be refused as a repeated trial, so the copy becomes trial
  // 2. The pattern is anchored and changes only the leading number.
  const std::string second = std::regex_replace(oldest, std::regex(R"(^\{"trial":1,)"), R"({"trial":2,)");
  const MergedRecords first_form = merge_records({"oldest"}, {oldest + second});
  EXPECT_EQ(first_form.options.plan, (RacePlan{1, 1, 1}));
  EXPECT_EQ(first_form.options.linger.count(), 0);
  EXPECT_EQ(first_form.results.size(), 2u);
  EXPECT_EQ(completeness(first_form).line, "");
  EXPECT_EQ(completeness(merge_records({"oldest"}, {oldest})).line,
            "incomplete: the older record holds 1 of 2 trials and does not say why it ended\n");
}

// In all cases but the last, `a` is sound and `b` makes the merge fail, so the message must lead
// the reader to `b`.
TEST(MergeRecords, RefusesRecordsItCannotMakeOneExplorationOf) {
  Options other_seed = sliced(2, 2);
  other_seed.seed = 12;
  Options other_count = sliced(2, 3);
  struct Case {
    std::vector<std::string> texts;
    std::string message;
  };
  const std::string first = record_of(sliced(1, 2), {ended(1, Outcome::stream, 1)});
  const Case cases[] = {
      {{first, record_of(other_seed, {ended(2, Outcome::stream, 1)})},
       "b:1 is a trial of another exploration than a's: seed 12, not 11"},
      {{first, record_of(other_count, {ended(2, Outcome::stream, 1)})},
       "b:1 is a trial of another exploration than a's: shard count \"3\", not \"2\""},
      {{first, first}, "trial 1 is in a and again at b:1"},
      {{first, "\n{\"trial\":2}\n"}, "b:2: not a trial of a skorrel-explore record (no exploration)"},
      {{first, "{oops\n"}, "b:1: "},
      {{"", "\n"}, "the records hold no trial"},
  };
  for (const Case& c : cases) {
    try {
      merge_records({"a", "b"}, c.texts);
      ADD_FAILURE() << "merged: " << c.message;
    } catch (const ExploreError& error) {
      // Compares only the beginning, because the message for `{oops` goes on with what the parser
      // found. The blank line before `{"trial":2}` is passed over but still counted, which makes
      // its place b:2.
      EXPECT_TRUE(std::string(error.what()).starts_with(c.message)) << error.what();
    }
  }
}

// A trial with every field the record writes set apart from its default, written, read back
// and written again: a field written but not read back, or read into another, changes the
// second writing.
TEST(MergeRecords, ReadsBackEveryFieldTheRecordWrites) {
  // Slice 2 of 2, not 1 of 1, so that the slice's own numbers have to survive the round trip too.
  // Its trials are 2 and 4, the ones recorded below.
  Options options = sliced(2, 2);
  options.duration_s = 30.5;
  options.until_violation = true;
  options.jobs = 3;
  options.settle = Settle::ready(std::chrono::milliseconds(150));
  options.expect = Guarantee::at_least_once;
  options.one_cpu = true;
  options.hogs = 2;
  options.deadline_ms = 4000;
  options.plan = {2, 2, 2};
  options.linger = std::chrono::milliseconds(45);
  // As a run of these options sets its trials.
  const auto as_run = [&](TrialResult result) {
    result.settings.timing.settle = options.settle;
    result.settings.one_cpu = options.one_cpu;
    result.settings.hogs = options.hogs;
    result.settings.plan = options.plan;
    return result;
  };
  TrialResult rich = as_run(ended(2, Outcome::duplicated, 1.25));
  rich.fired = {{2, 5}};
  rich.hook_text = "H\n";
  // This end has a code and no signal, while the ends below have signal 9, so that both forms the
  // record knows, exited and killed, are written and read.
  rich.listener_end = ProcessEnd{3, std::nullopt};
  rich.listener_restarted = true;
  rich.hook_check_killed = true;
  rich.unexpected_lines = {"junk"};
  rich.verdict_ms = 50.5;
  // The second message starts as a copy of the first, and the fields set below tell them apart.
  // The reference stays valid because nothing more is added to `messages`.
  MessageHistory& second = rich.messages.emplace_back(rich.messages.front());
  second.token = "RACE_TOKEN_y";
  second.sender = 2;
  second.send_end = ProcessEnd{-1, 9};
  second.send_error = "gone";
  second.stream_count = 0;
  // The mirror image of the first message's {1, 0}, so that mixing up the messages or the hook
  // checks on reading would show. Each message has one count for each of the two hook checks.
  second.hook_counts = {0, 1};
  rich.messages.front().hook_counts = {1, 0};
  rich.hook_checks.push_back({45.0, 60.25, ProcessEnd{-1, 9}, ""});
  const TrialResult failed = as_run(ended(4, Outcome::failed, 2.5));
  const nlohmann::ordered_json description = description_of(options);
  const std::string written = record_line(rich, description) + record_line(failed, description) +
                              closing_line(RunEnd::until_violation, 2, description);

  const MergedRecords merged = merge_records({"a"}, {written});
  ReproductionContext slice = merged.context;
  slice.options = merged.options;
  // Merging widens the options to the whole exploration, slice 1 of 1. The slice must be put back
  // before the description can equal the one first written.
  slice.options.shard = 2;
  slice.options.shard_count = merged.slice_count;
  const nlohmann::ordered_json again = exploration_description(slice);
  std::string rewritten;
  for (const TrialResult& result : merged.results) rewritten += record_line(result, again);
  ASSERT_EQ(merged.slices.size(), 1u);
  ASSERT_TRUE(merged.slices[0].end);
  rewritten += closing_line(*merged.slices[0].end, merged.slices[0].trials_run, again);
  // Text can be compared here because `ordered_json` keeps its keys in the order they were added.
  EXPECT_EQ(rewritten, written);
}

// Each line that cannot be read is refused with its place and what is wrong in words; under
// BadLines::skip it is passed over, and its trial counts as missing.
TEST(MergeRecords, RefusesABadLineByItsPlaceOrSkipsIt) {
  using Edit = std::function<void(nlohmann::json&)>;
  // Gives an edit that overwrites the value at a JSON pointer, or adds it where there is none. It
  // captures by copy because the edits run long after `set` has returned; the pointers passed in
  // are literals, which outlive it.
  const auto set = [](const char* pointer, nlohmann::json value) {
    return Edit([=](nlohmann::json& line) { line[nlohmann::json::json_pointer(pointer)] = value; });
  };
  struct Case {
    std::size_t line;  // of a.jsonl, from 1: two trials and the closing line
    std::optional<Edit> edit;
    std::string replaced;  // the line's text, when no edit
    std::string message;
  };
  // Equal to the first line of `a` below, so its first 60 characters are that very line cut short.
  const std::string first_line = record_of(sliced(1, 2), {ended(1, Outcome::stream, 1)});
  // The limits follow from the options. Hook delay 15 lies within 0..100 but off the step of 10,
  // while 200 is on the step but too large. Trial 2 is a valid number, but with 2 slices it falls
  // to slice 2. Four trials in 2 slices leave 2 for each, so `trials_run` may be 0 to 2, and a
  // slice that says `done` must have run exactly 2.
  const Case cases[] = {
      {1, std::nullopt, first_line.substr(0, 60), "a:1: the line ends before its JSON does (cut short?)"},
      {1, std::nullopt, "{oops", "a:1: not JSON (at byte 2)"},
      {1, std::nullopt, "[1,2]", "a:1: the line is [1,2], not an object"},
      {1, std::nullopt, "{\"trial\":2}", "a:1: not a trial of a skorrel-explore record (no exploration)"},
      {1, set("/trial", 0), "", "a:1: 'trial' is 0, not a whole number from 1 to 4"},
      {1, set("/trial", 999999), "", "a:1: 'trial' is 999999, not a whole number from 1 to 4"},
      {1, set("/trial", 2), "", "a:1: trial 2 is of slice 2 of 2, not of its line's slice 1"},
      {1, set("/hook_delay_ms", 100000), "", "a:1: 'hook_delay_ms' is 100000, outside the hook delays 0..100/10"},
      {1, set("/hook_delay_ms", 15), "", "a:1: 'hook_delay_ms' is 15, outside the hook delays 0..100/10"},
      {1, set("/hook_delay_ms", 200), "", "a:1: 'hook_delay_ms' is 200, outside the hook delays 0..100/10"},
      {1, set("/messages/0/stream", -1), "", "a:1: 'messages[0].stream' is -1, not a whole number of 0 or more"},
      {1, set("/messages/0/hooks/0", 1.5), "", "a:1: 'messages[0].hooks[0]' is 1.5, not a whole number of 0 or more"},
      {1, set("/faults/0/fired", -2), "", "a:1: 'faults[0].fired' is -2, not a whole number of 0 or more"},
      {1, set("/faults/0/delay_ms", 10), "", "a:1: 'faults[0].delay_ms' is 10, outside the fault's delays 0..9"},
      {1, set("/verdict_ms", -5), "", "a:1: 'verdict_ms' is -5, not a time of 0 or more"},
      {1, set("/outcome", "late"), "", "a:1: unknown outcome \"late\""},
      {1, set("/listener_end", "vanished"), "",
       "a:1: 'listener_end' is \"vanished\", neither \"exited CODE\" nor \"killed by SIGNAL\""},
      {1, Edit([](nlohmann::json& line) { line["messages"][0].erase("token"); }), "",
       "a:1: 'messages[0].token' is missing"},
      {1, set("/exploration/trials", -1), "", "a:1: 'exploration.trials' is -1, not a whole number of 1 or more"},
      {1, set("/exploration/record_version", 3), "",
       "a:1: 'exploration.record_version' is 3, the form of a later skorrel-explore, which this one cannot read"},
      {3, set("/slice_end", "paused"), "",
       "a:3: 'slice_end' is \"paused\", not done, duration, until_violation, interrupted nor stopped"},
      {3, set("/trials_run", 1), "", "a:3: 'trials_run' is 1, not the 2 trials of a slice done"},
      {3, set("/trials_run", -1), "", "a:3: 'trials_run' is -1, not a whole number from 0 to 2"},
  };
  // Both slices are whole and closed, so the one changed line is all that can cause the refusal or
  // the incompleteness checked below.
  const std::string a = closed(sliced(1, 2), {ended(1, Outcome::stream, 1), ended(3, Outcome::hook, 1)}, RunEnd::done);
  const std::string b = closed(sliced(2, 2), {ended(2, Outcome::stream, 1), ended(4, Outcome::hook, 1)}, RunEnd::done);
  for (const Case& c : cases) {
    std::string text;
    std::size_t number = 1;
    // Rebuilds `a` line by line and changes only line `c.line`. The last line ends in a newline
    // too, so the search runs out just after it and no text is dropped.
    for (std::size_t at = 0, end; (end = a.find('\n', at)) != std::string::npos; at = end + 1, ++number) {
      std::string line = a.substr(at, end - at);
      if (number == c.line && c.edit) {
        // The plain `json` type sorts its keys, so the edited line comes back in another order
        // than the record writes. The reader has to find its fields by name.
        nlohmann::json parsed = nlohmann::json::parse(line);
        (*c.edit)(parsed);
        line = parsed.dump();
      } else if (number == c.line) {
        line = c.replaced;
      }
      text += line + "\n";
    }
    try {
      merge_records({"a", "b"}, {text, b});
      ADD_FAILURE() << "merged: " << c.message;
    } catch (const ExploreError& error) {
      EXPECT_EQ(error.what(), c.message);
    }
    // Skipping must keep the same message, once, and nothing else. When just the closing line is
    // skipped, slice 1 still has both its trials, and yet the result must not count as complete.
    const MergedRecords skipped = merge_records({"a", "b"}, {text, b}, BadLines::skip);
    EXPECT_EQ(skipped.skipped, std::vector<std::string>{c.message});
    EXPECT_FALSE(completeness(skipped).complete) << c.message;
  }
}

// Lines that read well but contradict each other: no line to skip, the records are refused.
TEST(MergeRecords, RefusesClosingLinesTheTrialsContradict) {
  const Options options = sliced(1, 2);
  const std::string trials = record_of(options, {ended(1, Outcome::stream, 1), ended(3, Outcome::stream, 1)});
  // Trial 3 is the second of slice 1 of 2, so a slice that ran a single trial can have run only
  // trial 1.
  const std::string late = record_of(options, {ended(3, Outcome::stream, 1)});
  // Takes the number of trials run separately from the trials held, which `closed` does not allow,
  // so that the two can disagree.
  const auto closing = [&](RunEnd end, std::uint64_t run) { return closing_line(end, run, description_of(options)); };
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {trials + closing(RunEnd::interrupted, 1), "a:3 closes its slice after 1 trial, but the records hold 2 of it"},
      {late + closing(RunEnd::duration, 1), "a:1: trial 3 is beyond the 1 trial its slice ran (a:2)"},
      {trials + closing(RunEnd::done, 2) + closing(RunEnd::done, 2), "a:4 closes slice 1 again, after a:3"},
      {trials + closing_line(RunEnd::done, 2, description_of(sliced(1, 3))),
       "a:3 closes a slice of another exploration than a's: shard count \"3\", not \"2\""},
  };
  for (const Case& c : cases) {
    for (const BadLines bad_lines : {BadLines::refuse, BadLines::skip}) {
      try {
        merge_records({"a"}, {c.text}, bad_lines);
        ADD_FAILURE() << "merged: " << c.message;
      } catch (const ExploreError& error) {
        EXPECT_EQ(error.what(), c.message);
      }
    }
  }
}

// The slices of an exploration of 48 trials in 4 (12 each), or in one, as the records hold them.
struct SliceLines {
  unsigned index = 1;
  std::vector<std::uint64_t> positions;  // of its trials in the slice, from 1
  std::optional<RunEnd> end;             // its closing line's, after `positions.size()` trials
  std::uint64_t run = 0;                 // trials_run when more than its positions
  bool older = false;                    // written before records had closing lines
};

// Works from positions in the slice, not trial numbers: position p of slice s in 4 is trial s + (p
// - 1) * 4, so position 2 of slice 3 is trial 7. A position left out is a trial the report has to
// find missing.
std::string slice_text(unsigned count, const SliceLines& lines) {
  Options options = sliced(lines.index, count);
  options.trials = 48;
  // `ended` gives trial 48 a hook delay of 480 ms, which the default plan, ending at 100, would
  // have the reader refuse.
  options.hook_delay = parse_delay_plan("0..500/10");
  nlohmann::ordered_json description = description_of(options);
  // The keys must go before any line is written, since the trial lines carry this description.
  if (lines.older) {
    for (const char* key : {"record_version", "messages", "senders", "hook_checks", "linger_ms"}) {
      description.erase(key);
    }
  }
  std::string text;
  for (const std::uint64_t position : lines.positions) {
    text += record_line(ended(shard_trial_number(options, position), Outcome::stream, 1), description);
  }
  if (lines.end) {
    // With `run` left at 0 the count is that of the positions. A larger `run` claims trials the
    // record does not hold, such as 12 run with 11 lines.
    text += closing_line(*lines.end, std::max<std::uint64_t>(lines.run, lines.positions.size()), description);
  }
  return text;
}

TEST(Completeness, SaysWhichSlicesAndTrialsTheRecordsLack) {
  const std::vector<std::uint64_t> all{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  const auto by = [](unsigned index, std::vector<std::uint64_t> positions, RunEnd end, std::uint64_t run = 0) {
    return SliceLines{index, std::move(positions), end, run, false};
  };
  const auto done = [&](unsigned index) { return by(index, all, RunEnd::done); };
  const auto cut = [](unsigned index, std::vector<std::uint64_t> positions) {
    return SliceLines{index, std::move(positions), std::nullopt, 0, false};
  };
  const auto older = [](unsigned index, std::vector<std::uint64_t> positions) {
    return SliceLines{index, std::move(positions), std::nullopt, 0, true};
  };
  struct Case {
    unsigned count;
    std::vector<SliceLines> slices;
    std::string line;
    bool complete;
  };
  // Stopping by duration or at a violation still counts as complete; an interruption or a failed
  // write does not. In the long case slice 4 ran 12 trials but holds only trial 4, so eleven are
  // missing, 8 to 48 in steps of 4: ten are listed and 48 is the "1 more". With a single slice the
  // missing numbers are neighbours, so they join into 3-47 and no slice is named.
  const Case cases[] = {
      {4, {done(1), done(2), done(3), done(4)}, "", true},
      {4, {done(1), cut(3, {1})}, "incomplete: slices 2, 4 of 4 missing; slice 3 cut short after 1 of 12 trials\n",
       false},
      {4, {done(1), by(2, {1, 2}, RunEnd::duration), by(3, {1}, RunEnd::until_violation), done(4)},
       "complete as asked: slice 2 stopped by --duration after 2 of 12 trials; slice 3 stopped at a violation after 1 "
       "of 12 trials\n",
       true},
      {4,
       {by(1, {2}, RunEnd::interrupted, 2), by(2, {1}, RunEnd::stopped),
        by(3, {1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, RunEnd::done, 12), by(4, {1}, RunEnd::done, 12)},
       "incomplete: slice 1 interrupted after 2 of 12 trials, 1 of them missing; slice 2 stopped after 1 of 12 trials "
       "when its output could not be written; trial 7 of slice 3 missing; trials 8, 12, 16, 20, 24, 28, 32, 36, 40, 44 "
       "and 1 more of slice 4 missing\n",
       false},
      // A record of before cannot say how it ended: whole when it holds every trial.
      {4, {older(1, all), older(2, all), older(3, all), older(4, all)}, "", true},
      {4, {older(1, all), older(2, all), older(3, {1}), older(4, all)},
       "incomplete: slice 3's older record holds 1 of 12 trials and does not say why it ended\n", false},
      {1, {cut(1, {1, 2, 3, 4, 5})}, "incomplete: cut short after 5 of 48 trials\n", false},
      {1, {by(1, {1, 2, 48}, RunEnd::done, 48)}, "incomplete: trials 3-47 missing\n", false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> names;
    std::vector<std::string> texts;
    for (const SliceLines& lines : c.slices) {
      names.push_back("slice" + std::to_string(lines.index));
      texts.push_back(slice_text(c.count, lines));
    }
    // The merge lets gaps through and refuses only what it cannot read or reconcile, so these
    // incomplete records must merge without an exception.
    const Completeness found = completeness(merge_records(names, texts));
    EXPECT_EQ(found.line, c.line);
    EXPECT_EQ(found.complete, c.complete) << c.line;
  }
}

}  // namespace
}  // namespace skorrel::explore
