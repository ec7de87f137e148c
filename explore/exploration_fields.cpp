/*
 * Ties each key of an exploration's record to small functions that write its value as JSON, read
 * it back into a ReproductionContext, word it for the start line and give it as command-line
 * words. Callers walk the rows through exploration_fields() or fetch one by key. Data runs from
 * the context to JSON through `write` and back through `read`, so the two halves of a row have to
 * agree on type and text form. The rows hold no state: what they work on is passed in, and a value
 * that `read` cannot accept ends in an exception.
 */
#include "explore/exploration_fields.h"

#include <array>
#include <climits>
#include <cstdio>
#include <stdexcept>

#include "explore/delay_plan.h"
#include "explore/fault.h"
#include "explore/record.h"

namespace skorrel::explore {
namespace {

using nlohmann::ordered_json;

// Held in 64 bits because it is passed as the upper bound of a 64-bit read, before the value is
// narrowed.
constexpr std::uint64_t UNSIGNED_LIMIT = UINT_MAX;

// The narrowing cast loses nothing as long as `whole` keeps the value between `low` and UINT_MAX.
// `low` is 1 for counts and times that must not be zero, and 0 where zero has a meaning, as for
// hogs and linger.
unsigned whole_unsigned(const RecordFields& fields, std::string_view key, std::uint64_t low) {
  return static_cast<unsigned>(fields.whole(key, low, UNSIGNED_LIMIT));
}

// The shortest text that reads back as the same number of seconds.
std::string seconds_text(double seconds) {
  // Room enough: a sign, 15 digits, a point and an exponent such as e-308 come to 22 characters,
  // and the closing null makes 23.
  char text[32];
  // %g drops trailing zeros, and 15 digits keep binary noise out: 0.1 prints as "0.1", where 17
  // digits would print 0.10000000000000001.
  std::snprintf(text, sizeof text, "%.15g", seconds);
  return text;
}

// The separator comes first, so that a caller can append the piece or an empty string without
// caring what stands before it. One gives ", 1 job"; three gives ", 3 jobs", and zero takes the
// plural too.
std::string count_of(unsigned count, const char* one, const char* many) {
  return ", " + std::to_string(count) + " " + (count == 1 ? one : many);
}

using Words = std::vector<std::string>;

// The option and its value stay two separate words, as a command line passes them, not one
// "--option=value".
Words option_words(std::string_view option, std::string value) { return {std::string(option), std::move(value)}; }

// A count that the command line leaves out at its default of 1.
Words above_one(std::string_view option, unsigned value) {
  // Zero would be left out as well as 1, but the rows that use this read their counts back with a
  // lower bound of 1.
  return value > 1 ? option_words(option, std::to_string(value)) : Words{};
}

// The columns follow the member order of ExplorationField, since the rows are aggregates. Keep the
// size equal to the number of rows: one row too many does not compile, while one too few leaves a
// last row with an empty key and null functions. The lambdas capture nothing, which is what lets
// them convert to plain function pointers. `read`, `start` and `words` are null in some rows, so a
// caller has to test them before calling.
const std::array<ExplorationField, 23> FIELDS{{
    {"record_version", "", Reproduced::left_out, AtStart::not_shown, false, std::nullopt,
     [](const ReproductionContext&) { return ordered_json(RECORD_VERSION); }, nullptr, nullptr, nullptr},
    {"trials", "--trials", Reproduced::fixed, AtStart::in_line, true, std::nullopt,
     [](const ReproductionContext& c) { return ordered_json(c.options.trials); },
     [](const RecordFields& f, ReproductionContext& c) { c.options.trials = f.whole("trials", 1); },
     [](const Options& o) { return std::to_string(o.trials) + " trials"; },
     [](const Options& o) { return option_words("--trials", std::to_string(o.trials)); }},
    {"duration_s", "--duration", Reproduced::left_out, AtStart::in_line, true, std::nullopt,
     [](const ReproductionContext& c) {
       // A run without a duration still gets the key, with null as its value. Both branches are
       // spelled as ordered_json because the conditional needs one common type.
       return c.options.duration_s ? ordered_json(*c.options.duration_s) : ordered_json(nullptr);
     },
     [](const RecordFields& f, ReproductionContext& c) {
       // Without a value to read, the option stays as the context already had it.
       if (f.has("duration_s")) c.options.duration_s = f.time("duration_s");
     },
     // As given: the shortest text that reads back as the same number.
     [](const Options& o) { return o.duration_s ? " or " + seconds_text(*o.duration_s) + " s" : std::string(); },
     [](const Options& o) { return o.duration_s ? option_words("--duration", seconds_text(*o.duration_s)) : Words{}; }},
    {"until_violation", "--until-violation", Reproduced::fixed, AtStart::in_line, true, std::nullopt,
     [](const ReproductionContext& c) { return ordered_json(c.options.until_violation); },
     [](const RecordFields& f, ReproductionContext& c) { c.options.until_violation = f.flag("until_violation"); },
     [](const Options& o) { return o.until_violation ? std::string(", until a violation") : std::string(); },
     [](const Options& o) { return o.until_violation ? Words{"--until-violation"} : Words{}; }},
    {"hook_delay", "--hook-delay", Reproduced::from_trial, AtStart::in_line, true, std::nullopt,
     [](const ReproductionContext& c) { return ordered_json(c.options.hook_delay.text()); },
     [](const RecordFields& f, ReproductionContext& c) {
       // The record keeps the plan as text, so whatever text() writes has to remain a form that
       // parse_delay_plan accepts.
       c.options.hook_delay = f.parsed("hook_delay", [](const std::string& text) { return parse_delay_plan(text); });
     },
     [](const Options& o) { return ", hook delay " + o.hook_delay.text() + " ms"; },
     [](const Options& o) { return option_words("--hook-delay", o.hook_delay.text()); }},
    {"pulse_interval_ms", "--pulse-interval", Reproduced::kept, AtStart::in_line, true, std::nullopt,
     [](const ReproductionContext& c) { return ordered_json(c.options.pulse_interval_ms); },
     [](const RecordFields& f, ReproductionContext& c) {
       // The linger row measures its default against this interval, so a change here can alter
       // what that row prints.
       c.options.pulse_interval_ms = whole_unsigned(f, "pulse_interval_ms", 1);
     },
     [](const Options& o) { return ", pulse interval " + std::to_string(o.pulse_interval_ms) + " ms"; },
     [](const Options& o) { return option_words("--pulse-interval", std::to_string(o.pulse_interval_ms)); }},
    {"settle", "--settle", Reproduced::kept, AtStart::in_line, true, std::nullopt,
     [](const ReproductionContext& c) { return ordered_json(c.options.settle.text()); },
     [](const RecordFields& f, ReproductionContext& c) {
       // The same bond as for the hook delay: text() and parse_settle have to agree on the form.
       c.options.settle = f.parsed("settle", [](const std::string& text) { return parse_settle(text); });
     },
     [](const Options& o) { return ", settle " + o.settle.text(); },
     [](const Options& o) { return option_words("--settle", o.settle.text()); }},
    {"jobs", "--jobs", Reproduced::fixed, AtStart::in_line, false, std::nullopt,
     [](const ReproductionContext& c) { return ordered_json(c.options.jobs); },
     [](const RecordFields& f, ReproductionContext& c) { c.options.jobs = whole_unsigned(f, "jobs", 1); },
     [](const Options& o) { return count_of(o.jobs, "job", "jobs"); },
     [](const Options& o) { return option_words("--jobs", std::to_string(o.jobs)); }},
    {"seed", "--seed", Reproduced::left_out, AtStart::in_line, true, std::nullopt,
     [](const ReproductionContext& c) { return ordered_json(c.options.seed); },
     [](const RecordFields& f, ReproductionContext& c) {
       // No bounds are passed here, unlike for the counts.
       c.options.seed = f.whole("seed");
       // A seed read from a record counts as one that was given, just as if --seed had set it.
       c.options.seed_given = true;
     },
     [](const Options& o) { return ", seed " + std::to_string(o.seed); },
     [](const Options& o) { return option_words("--seed", std::to_string(o.seed)); }},
    {"product", "--morv", Reproduced::kept, AtStart::own_line, true, std::nullopt,
     [](const ReproductionContext& c) { return ordered_json(c.options.product); },
     [](const RecordFields& f, ReproductionContext& c) { c.options.product = f.text("product"); },
     nullptr, [](const Options& o) { return option_words("--morv", o.product); }},
    {"faults", "--fault", Reproduced::from_trial, AtStart::own_line, true, std::nullopt,
     [](const ReproductionContext& c) {
       // Starts as an explicit array, so that a run without faults records [] and not null, which
       // a default-constructed value would be.
       ordered_json faults = ordered_json::array();
       for (const Fault& fault : c.options.faults) faults.push_back(fault.text);
       return faults;
     },
     [](const RecordFields& f, ReproductionContext& c) {
       // The faults are appended to those in the context, so the context's list has to be empty
       // beforehand to end up equal to the record's.
       const std::vector<std::string> faults = f.texts("faults");
       for (std::size_t i = 0; i < faults.size(); ++i) {
         try {
           c.options.faults.push_back(parse_fault(faults[i]));
         } catch (const ExploreError& error) {
           // Adds the place in the list, counted from 0, to the parser's message: a bad second
           // fault is reported with [1].
           throw ExploreError("'" + f.name("faults") + "[" + std::to_string(i) + "]': " + error.what());
         }
       }
     },
     nullptr,
     [](const Options& o) {
       // The option is repeated before each fault, so two faults give four words, in the order of
       // the list. That order matters, because a fault's place goes into its delay's draw.
       Words words;
       for (const Fault& fault : o.faults) words.insert(words.end(), {"--fault", fault.text});
       return words;
     }},
    {"expect", "--expect", Reproduced::kept, AtStart::in_line, true, std::nullopt,
     [](const ReproductionContext& c) { return ordered_json(guarantee_name(c.options.expect)); },
     [](const RecordFields& f, ReproductionContext& c) {
       // The name is looked up before the option is touched, so an unknown name leaves the
       // guarantee as it was.
       const std::optional<Guarantee> expect = guarantee_named(f.text("expect"));
       if (!expect) throw f.refusal("expect", "not exactly-once, at-most-once nor at-least-once");
       c.options.expect = *expect;
     },
     [](const Options& o) {
       // Exactly-once goes unsaid here and in the command words below, though the record names it
       // like the others.
       return o.expect != Guarantee::exactly_once ? ", expect " + std::string(guarantee_name(o.expect)) : std::string();
     },
     [](const Options& o) {
       return o.expect != Guarantee::exactly_once ? option_words("--expect", std::string(guarantee_name(o.expect)))
                                                  : Words{};
     }},
    {"cpu", "--cpu", Reproduced::kept, AtStart::in_line, true, std::nullopt,
     [](const ReproductionContext& c) { return ordered_json(c.options.one_cpu ? "one" : "any"); },
     [](const RecordFields& f, ReproductionContext& c) {
       // Both words are checked before the comparison that sets the flag; without the check, a
       // misspelt "one" would quietly be read as "any".
       const std::string cpu = f.text("cpu");
       if (cpu != "one" && cpu != "any") throw f.refusal("cpu", "neither \"any\" nor \"one\"");
       c.options.one_cpu = cpu == "one";
     },
     [](const Options& o) { return o.one_cpu ? std::string(", cpu one") : std::string(); },
     [](const Options& o) { return o.one_cpu ? option_words("--cpu", "one") : Words{}; }},
    {"hogs", "--hogs", Reproduced::kept, AtStart::in_line, true, std::nullopt,
     [](const ReproductionContext& c) { return ordered_json(c.options.hogs); },
     [](const RecordFields& f, ReproductionContext& c) { c.options.hogs = whole_unsigned(f, "hogs", 0); },
     [](const Options& o) { return o.hogs > 0 ? count_of(o.hogs, "hog", "hogs") : std::string(); },
     [](const Options& o) { return o.hogs > 0 ? option_words("--hogs", std::to_string(o.hogs)) : Words{}; }},
    {"deadline_ms", "--deadline", Reproduced::kept, AtStart::not_shown, true, std::nullopt,
     [](const ReproductionContext& c) { return ordered_json(c.options.deadline_ms); },
     [](const RecordFields& f, ReproductionContext& c) { c.options.deadline_ms = whole_unsigned(f, "deadline_ms", 1); },
     nullptr,
     [](const Options& o) {
       // Only a deadline that differs from the default reaches the command, so a reproduction
       // without the option relies on the default being the same there. The record holds the
       // number either way.
       return o.deadline_ms != DEFAULT_TRIAL_DEADLINE.count() ? option_words("--deadline", std::to_string(o.deadline_ms))
                                                              : Words{};
     }},
    {"messages", "--messages", Reproduced::kept, AtStart::in_line, true, 1u,
     [](const ReproductionContext& c) { return ordered_json(c.options.plan.messages); },
     [](const RecordFields& f, ReproductionContext& c) { c.options.plan.messages = whole_unsigned(f, "messages", 1); },
     [](const Options& o) {
       // A single message is the plain case and goes unsaid; 3 gives ", 3 messages".
       return o.plan.messages > 1 ? count_of(o.plan.messages, "message", "messages") : std::string();
     },
     [](const Options& o) { return above_one("--messages", o.plan.messages); }},
    {"senders", "--senders", Reproduced::kept, AtStart::in_line, true, 1u,
     [](const ReproductionContext& c) { return ordered_json(c.options.plan.senders); },
     [](const RecordFields& f, ReproductionContext& c) { c.options.plan.senders = whole_unsigned(f, "senders", 1); },
     [](const Options& o) { return o.plan.senders > 1 ? count_of(o.plan.senders, "sender", "senders") : std::string(); },
     [](const Options& o) { return above_one("--senders", o.plan.senders); }},
    {"hook_checks", "--hook-checks", Reproduced::kept, AtStart::in_line, true, 1u,
     [](const ReproductionContext& c) { return ordered_json(c.options.plan.hook_checks); },
     [](const RecordFields& f, ReproductionContext& c) {
       // Zero is refused, as for messages and senders, which is why the printing side need only
       // tell 1 from more.
       c.options.plan.hook_checks = whole_unsigned(f, "hook_checks", 1);
     },
     [](const Options& o) {
       return o.plan.hook_checks > 1 ? count_of(o.plan.hook_checks, "hook check", "hook checks") : std::string();
     },
     [](const Options& o) { return above_one("--hook-checks", o.plan.hook_checks); }},
    {"linger_ms", "--linger", Reproduced::kept, AtStart::in_line, true, 0u,
     [](const ReproductionContext& c) { return ordered_json(c.options.linger.count()); },
     [](const RecordFields& f, ReproductionContext& c) {
       // Zero is allowed here: it is a linger of no time, not a missing value.
       c.options.linger = std::chrono::milliseconds(whole_unsigned(f, "linger_ms", 0));
     },
     [](const Options& o) {
       // The default depends on the pulse interval, so the comparison is with the default for this
       // run's interval and not with a constant.
       return o.linger != default_linger(o.pulse_interval_ms) ? ", linger " + std::to_string(o.linger.count()) + " ms"
                                                               : std::string();
     },
     [](const Options& o) {
       // Leaving the option out works because the pulse interval's row gives its option without
       // condition: the command then derives the same default linger from the same interval.
       // Making that option conditional would break this.
       return o.linger != default_linger(o.pulse_interval_ms) ? option_words("--linger", std::to_string(o.linger.count()))
                                                               : Words{};
     }},
    // Each slice's machine has a strace of its own.
    {"strace", "", Reproduced::left_out, AtStart::own_line, false, std::nullopt,
     [](const ReproductionContext& c) {
       // The version is recorded only for a run with faults; otherwise the value is null.
       return c.options.faults.empty() ? ordered_json(nullptr) : ordered_json(c.options.tracer_version);
     },
     [](const RecordFields& f, ReproductionContext& c) {
       // Turns a missing version into an empty string, as tracer_version is a plain string with no
       // state for "none".
       c.options.tracer_version = f.optional_text("strace").value_or("");
     },
     nullptr, nullptr},
    // The slices of one exploration share the count; `report` compares that alone.
    {"shard", "--shard", Reproduced::left_out, AtStart::in_line, true, std::nullopt,
     [](const ReproductionContext& c) {
       // Both numbers go into one text, such as "2/5" for the second slice of five.
       return ordered_json(std::to_string(c.options.shard) + "/" + std::to_string(c.options.shard_count));
     },
     [](const RecordFields& f, ReproductionContext& c) {
       // parse_shard fills both numbers through its reference parameters, and its result tells
       // whether the text was accepted.
       if (!parse_shard(f.text("shard"), c.options.shard, c.options.shard_count)) {
         throw f.refusal("shard", "not I/N with 1 <= I <= N <= 100000");
       }
     },
     [](const Options& o) {
       // An exploration in a single slice says nothing of shards.
       if (o.shard_count == 1) return std::string();
       // The number in brackets is this slice's share from shard_trials, while the trials row
       // prints the count of the whole exploration.
       return ", shard " + std::to_string(o.shard) + "/" + std::to_string(o.shard_count) + " (" +
              std::to_string(shard_trials(o)) + " of its trials)";
     },
     [](const Options& o) {
       return o.shard_count > 1 ? option_words("--shard", std::to_string(o.shard) + "/" + std::to_string(o.shard_count))
                                : Words{};
     }},
    // How the explorer was started: the reproduction command's first word.
    {"program", "", Reproduced::kept, AtStart::not_shown, false, std::nullopt,
     [](const ReproductionContext& c) { return ordered_json(c.program); },
     [](const RecordFields& f, ReproductionContext& c) { c.program = f.text("program"); }, nullptr, nullptr},
    // The stand-in's fault: the variable the reproduction command sets for itself alone.
    {"morv_fault", "MORV_FAULT", Reproduced::kept, AtStart::not_shown, true, std::nullopt,
     [](const ReproductionContext& c) { return c.morv_fault ? ordered_json(*c.morv_fault) : ordered_json(nullptr); },
     [](const RecordFields& f, ReproductionContext& c) { c.morv_fault = f.optional_text("morv_fault"); }, nullptr,
     nullptr},
}};

}  // namespace

// These words are for people to read; the switch has no default, so that a compiler can warn when
// a new enumerator lacks its word.
std::string_view reproduced_name(Reproduced reproduced) {
  switch (reproduced) {
    case Reproduced::kept: return "kept";
    case Reproduced::fixed: return "fixed";
    case Reproduced::from_trial: return "from the trial";
    case Reproduced::left_out: return "left out";
  }
  // Reached only by a value that is none of the enumerators; it keeps the function from running
  // off its end.
  return "left out";
}

// The span looks at the table itself, which lives as long as the program, so references to its
// rows may be kept.
std::span<const ExplorationField> exploration_fields() { return FIELDS; }

// A plain search is enough for a table this short. The returned reference is to the row itself,
// not a copy.
const ExplorationField& exploration_field(std::string_view key) {
  for (const ExplorationField& field : FIELDS) {
    if (field.key == key) return field;
  }
  // An unknown key is a mistake in the calling code, not in a record, hence a standard exception
  // and not the one used for refused input.
  throw std::out_of_range("no exploration field " + std::string(key));
}

}  // namespace skorrel::explore
