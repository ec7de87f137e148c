/*
 * Turns a command line into the runner's options, or into an error text or printed help.
 * parse_command_line runs the syntax pass first, answers a request for help next, and then lets
 * OptionDeriver check the values and combine them with environment settings. Each check returns an
 * error text or nothing, and the first error ends the derivation. Whether unstable options are
 * allowed is settled at the start, because later checks depend on it.
 */
#include "runner/cli.h"

#include <exception>
#include <limits>
#include <optional>

#include "failure/panic.h"
#include "platform/console.h"
#include "platform/environment.h"
#include "platform/file_io.h"
#include "runner/cli_syntax.h"
#include "runner/help_text.h"
#include "runner/settings.h"
#include "runner/time_settings.h"
#include "text/number.h"

namespace skorrel {
namespace {

using Error = std::optional<std::string>;

std::string gated(std::string_view name, std::string_view what) {
  return "The \"" + std::string(name) + "\" " + std::string(what) +
         " is only accepted with `-Z unstable-options` on a development build (" + BOOTSTRAP_SETTING + " set)";
}

// Derives the options from what the syntax pass found, checking in a fixed order so that
// the first failure is always the same one.
class OptionDeriver {
 public:
  explicit OptionDeriver(const OptionMatches& matches) : m_(matches) {}

  // gate() must come first: it sets gate_open_, which the experimental switches, the shuffle
  // settings and the json and junit formats consult. On an error out_ is only partly filled, so
  // take() is for use after a derivation that returned nothing.
  Error derive() {
    if (Error e = gate()) return e;
    if (Error e = experimental_switches()) return e;
    if (m_.has(OptionId::report_time) || m_.has(OptionId::ensure_time)) {
      out_.time_limits = read_time_limits(m_.has(OptionId::ensure_time));
    }
    // With the gate closed, the flag has already been refused above and the environment setting is
    // ignored without an error.
    out_.shuffle = m_.has(OptionId::shuffle) || (gate_open_ && setting_is_on(SHUFFLE_SETTING));
    if (Error e = shuffle_seed()) return e;
    plain_switches();
    if (auto path = m_.value(OptionId::logfile)) out_.logfile = platform::path_from_utf8(*path);
    if (Error e = ignored_mode()) return e;
    out_.filters = m_.free();
    out_.no_capture = m_.has(OptionId::nocapture) || m_.has(OptionId::no_capture) || setting_is_on(NOCAPTURE_SETTING);
    if (Error e = test_threads()) return e;
    if (Error e = color()) return e;
    if (Error e = format()) return e;
    out_.show_output = m_.has(OptionId::show_output);
    return std::nullopt;
  }

  RunnerOptions take() { return std::move(out_); }

 private:
  // A setting switches something on when it holds any text other than "0".
  static bool setting_is_on(const char* name) {
    const std::optional<std::string> value = platform::env_text(name);
    return value && *value != "0";
  }

  Error gate() {
    const std::optional<std::string> z = m_.value(OptionId::unstable);
    if (!z) return std::nullopt;
    // The presence of the setting is what counts here, not its text: unlike in setting_is_on, a
    // "0" does not switch it off. This is checked before the value of `Z`, so a wrong value is
    // reported only where the setting is present.
    if (!platform::env_text(BOOTSTRAP_SETTING)) {
      return "the option `Z` is only accepted on a development build (" + std::string(BOOTSTRAP_SETTING) + " set)";
    }
    if (*z != "unstable-options") return std::string("Unrecognized option to `Z`");
    gate_open_ = true;
    return std::nullopt;
  }

  Error experimental_switches() {
    if (gate_open_) return std::nullopt;
    constexpr OptionId EXPERIMENTAL[] = {OptionId::force_run_in_process, OptionId::exclude_should_panic,
                                         OptionId::fail_fast, OptionId::report_time, OptionId::ensure_time,
                                         OptionId::shuffle, OptionId::shuffle_seed};
    // When several of these are given, the first in the order of the array is reported, whatever
    // their order on the command line.
    for (const OptionId id : EXPERIMENTAL) {
      if (!m_.has(id)) continue;
      return gated(option_entry(id).long_name, id == OptionId::shuffle_seed ? "option" : "flag");
    }
    return std::nullopt;
  }

  Error shuffle_seed() {
    // The option wins over the environment: when it is given, the setting is not even read, so a
    // malformed setting does no harm then. A seed alone does not turn shuffling on; out_.shuffle
    // keeps the value derive() gave it.
    if (const std::optional<std::string> seed = m_.value(OptionId::shuffle_seed)) {
      const text::ParsedNumber number = text::parse_u64(*seed);
      if (!number.ok()) {
        return "argument for --shuffle-seed must be a number (error: " +
               std::string(text::number_error_text(*number.error)) + ")";
      }
      out_.shuffle_seed = number.value;
      return std::nullopt;
    }
    if (!gate_open_) return std::nullopt;
    const std::optional<std::string> setting = platform::env_text(SHUFFLE_SEED_SETTING);
    if (!setting) return std::nullopt;
    const text::ParsedNumber number = text::parse_u64(*setting);
    // A bad seed from the environment panics instead of returning an error, so it does not reach
    // the caller as a ParseResult.
    if (!number.ok()) panic(std::string(SHUFFLE_SEED_SETTING) + " is `" + *setting + "`, should be a number.");
    out_.shuffle_seed = number.value;
    return std::nullopt;
  }

  void plain_switches() {
    out_.exclude_should_panic = m_.has(OptionId::exclude_should_panic);
    out_.force_run_in_process = m_.has(OptionId::force_run_in_process);
    out_.fail_fast = m_.has(OptionId::fail_fast);
    out_.exact = m_.has(OptionId::exact);
    out_.list = m_.has(OptionId::list);
    out_.skip = m_.values_of(OptionId::skip);
    out_.bench = m_.has(OptionId::bench);
    // Tests are left out only when benchmarks are asked for alone: no flags gives tests, `bench`
    // gives benchmarks, and `bench` with `test` gives both.
    out_.run_tests = !out_.bench || m_.has(OptionId::test);
  }

  Error ignored_mode() {
    const bool include = m_.has(OptionId::include_ignored);
    const bool only = m_.has(OptionId::ignored);
    if (include && only) return std::string("the options --include-ignored and --ignored are mutually exclusive");
    out_.ignored_mode = include ? IgnoredMode::include : only ? IgnoredMode::only : IgnoredMode::normal;
    return std::nullopt;
  }

  Error test_threads() {
    const std::optional<std::string> text = m_.value(OptionId::test_threads);
    if (!text) return std::nullopt;
    // The limit is the largest std::size_t, so the cast below cannot lose digits. Zero parses as a
    // valid number and therefore needs its own check; without the option, out_.test_threads keeps
    // its default.
    const text::ParsedNumber number =
        text::parse_unsigned(*text, std::numeric_limits<std::size_t>::max(), text::PlusSign::allowed);
    if (!number.ok()) {
      return "argument for --test-threads must be a number > 0 (error: " +
             std::string(text::number_error_text(*number.error)) + ")";
    }
    if (number.value == 0) return std::string("argument for --test-threads must not be 0");
    out_.test_threads = static_cast<std::size_t>(number.value);
    return std::nullopt;
  }

  Error color() {
    const std::optional<std::string> value = m_.value(OptionId::color);
    if (!value || *value == "auto") {
      out_.color = ColorMode::auto_;
    } else if (*value == "always") {
      out_.color = ColorMode::always;
    } else if (*value == "never") {
      out_.color = ColorMode::never;
    } else {
      return "argument for --color must be auto, always, or never (was " + *value + ")";
    }
    return std::nullopt;
  }

  Error format() {
    const std::optional<std::string> value = m_.value(OptionId::format);
    if (!value) {
      // The quiet flag matters only here: an explicit format overrides it, so quiet together with
      // "pretty" gives the pretty report.
      out_.format = m_.has(OptionId::quiet) ? ReportFormat::terse : ReportFormat::pretty;
    } else if (*value == "pretty") {
      out_.format = ReportFormat::pretty;
    } else if (*value == "terse") {
      out_.format = ReportFormat::terse;
    } else if (*value == "json" || *value == "junit") {
      // These two formats depend on the gate by value, so experimental_switches, which looks only
      // at which options are present, cannot refuse them.
      if (!gate_open_) return gated(*value, "format");
      out_.format = *value == "json" ? ReportFormat::json : ReportFormat::junit;
    } else {
      return "argument for --format must be pretty, terse, json or junit (was " + *value + ")";
    }
    return std::nullopt;
  }

  // Held by reference: the matches must outlive the deriver, as they do in parse_command_line,
  // where both are locals and the matches are made first.
  const OptionMatches& m_;
  RunnerOptions out_;
  bool gate_open_ = false;
};

void write_ignoring_errors(std::string_view text) {
  try {
    platform::write_stdout(text);
  } catch (const std::exception&) {
    // Nothing useful can be done when standard output is gone; the run reports it later.
  }
}

}  // namespace

ParseResult parse_command_line(const std::vector<std::string>& args) {
  ParseResult result;
  const std::string program = args.empty() ? "..." : args.front();
  // The first argument is the program's name and is not parsed. With no arguments at all both
  // iterators are the end, since stepping past the beginning of an empty vector would be
  // undefined.
  const std::vector<std::string> rest(args.empty() ? args.end() : args.begin() + 1, args.end());

  SyntaxResult syntax = parse_syntax(rest);
  if (syntax.error) {
    result.kind = ParseResult::Kind::error;
    result.error = std::move(*syntax.error);
    return result;
  }
  // Help is answered before the values are checked, so a line that asks for help and also holds,
  // say, a thread count of 0 prints the help and reports no error. A syntax error still comes
  // first.
  if (syntax.matches.has(OptionId::help)) {
    write_ignoring_errors(help_text(program));
    result.kind = ParseResult::Kind::help_printed;
    return result;
  }
  OptionDeriver deriver(syntax.matches);
  if (Error error = deriver.derive()) {
    result.kind = ParseResult::Kind::error;
    result.error = std::move(*error);
    return result;
  }
  result.options = deriver.take();
  // No line end: the report that follows continues the line.
  if (result.options.logfile) write_ignoring_errors("warning: `--logfile` is deprecated");
  return result;
}

}  // namespace skorrel
