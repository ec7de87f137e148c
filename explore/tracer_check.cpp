/*
 * Runs strace at most twice and turns the first thing that goes wrong into a one-line problem. The
 * first run asks for the version, which is cut out of the output and compared with the minimum;
 * only if that suffices does the second run try the real fault arguments around a trivial program.
 * A result without a problem means both runs passed. On Windows nothing is run and the problem is
 * always set.
 */
#include "explore/tracer_check.h"

#include <cctype>
#include <exception>

#include "explore/strace_log.h"
#include "platform/process.h"
#include "text/number.h"

namespace skorrel::explore {
namespace {

#ifndef _WIN32
// When `spawn_error` is set, `output` is still its default, so callers test the error first.
struct Ran {
  platform::ChildOutput output;
  std::optional<std::string> spawn_error;
};

// Runs strace to its end with its input empty and both outputs captured, so nothing of it shows on
// the terminal. A failure to start or to wait comes back in `spawn_error` instead of as an
// exception.
Ran run_tracer(const std::vector<std::string>& args) {
  platform::Command command{std::string(TRACER)};
  command.args = args;
  command.stdin_mode = platform::Stdio::null;
  command.stdout_mode = platform::Stdio::pipe;
  command.stderr_mode = platform::Stdio::pipe;
  Ran ran;
  try {
    ran.output = platform::Child::spawn(command).wait_with_output();
  } catch (const std::exception& error) {
    ran.spawn_error = error.what();
  }
  return ran;
}

// strace's own complaints start with "strace: "; the last one says why it gave up.
std::optional<std::string> tracer_complaint(const std::string& err) {
  std::optional<std::string> last;
  std::size_t start = 0;
  while (start < err.size()) {
    std::size_t end = err.find('\n', start);
    // A last line without a newline still counts: it ends at the end of the text, and the step
    // past it then stops the loop.
    if (end == std::string::npos) end = err.size();
    const std::string line = err.substr(start, end - start);
    if (line.starts_with("strace: ")) last = line;
    start = end + 1;
  }
  return last;
}
#endif

}  // namespace

std::optional<std::string> tracer_version(const std::string& version_output) {
  const std::string marker = "version ";
  const std::size_t at = version_output.find(marker);
  if (at == std::string::npos) return std::nullopt;
  const std::size_t from = at + marker.size();
  std::size_t to = from;
  // Stops at the first character that is neither digit nor dot, so "version 5.10+ds" gives "5.10".
  // The cast is needed because isdigit is undefined for negative char values.
  while (to < version_output.size() && (std::isdigit(static_cast<unsigned char>(version_output[to])) != 0 ||
                                        version_output[to] == '.')) {
    ++to;
  }
  if (to == from) return std::nullopt;
  return version_output.substr(from, to - from);
}

// Compares numbers, not text, and looks at the minor only when the majors are equal: "6.1" passes
// although 1 is below 7, and "5.10" passes because 10 is above 7.
bool tracer_version_suffices(const std::string& version) {
  const std::size_t dot = version.find('.');
  const text::ParsedNumber major = text::parse_unsigned(version.substr(0, dot), 1000);
  if (!major.ok()) return false;
  if (major.value != TRACER_MIN_MAJOR) return major.value > TRACER_MIN_MAJOR;
  // A bare "6" has already passed by its major; a bare "5" says nothing of its minor and is
  // refused.
  if (dot == std::string::npos) return false;
  // In "5.10.1" the dots are at 1 and 4, which leaves the two characters "10". Without a second
  // dot `next` is npos, and substr clips the huge length to the end of the string.
  const std::size_t next = version.find('.', dot + 1);
  const text::ParsedNumber minor = text::parse_unsigned(version.substr(dot + 1, next - dot - 1), 1000);
  return minor.ok() && minor.value >= TRACER_MIN_MINOR;
}

TracerCheck check_tracer(const std::vector<Fault>& faults, TracerUse use) {
  TracerCheck check;
  const std::string option = use == TracerUse::faults ? "--fault: " : use == TracerUse::hunt ? "hunt: " : "--explain: ";
#ifdef _WIN32
  (void)faults;
  check.problem = option + (use == TracerUse::faults ? "faults are injected by strace, which runs on Linux only"
                            : use == TracerUse::hunt ? "a hunt traces and injects with strace, which runs on Linux only"
                                                     : "the timeline is traced by strace, which runs on Linux only");
  return check;
#else
  const Ran version = run_tracer({"-V"});
  if (version.spawn_error) {
    check.problem = option + "strace cannot be run (" + *version.spawn_error + "); it " +
                    (use == TracerUse::faults ? "injects the faults"
                     : use == TracerUse::hunt ? "traces and injects a hunt's trials"
                                              : "traces the timeline") +
                    ": install Debian's package strace";
    return check;
  }
  const std::optional<std::string> found = tracer_version(version.output.out);
  if (!found) {
    check.problem = option + "strace -V does not give a version";
    return check;
  }
  // Stored before the comparison, so that the caller has the version even when it is too old.
  check.version = *found;
  if (!tracer_version_suffices(check.version)) {
    check.problem = option + "strace " + check.version + " is too old to inject faults; " +
                    std::to_string(TRACER_MIN_MAJOR) + "." + std::to_string(TRACER_MIN_MINOR) + " or later is needed";
    return check;
  }
  // The faults as a trial passes them, around a program that makes none of their calls to
  // speak of: strace refuses a call or error name it does not know, and says so when this
  // system does not let it trace.
  std::vector<unsigned> delays;
  // One delay for each fault, in the same order. The trials draw their own delays; here the lower
  // bound stands in, as only the form of the arguments is being tried.
  for (const Fault& fault : faults) delays.push_back(fault.action.delay.from_ms);
  // The same two functions that tracers() in trial.cpp chooses between, here without an agent
  // folder, as no trial has made one yet.
  std::vector<std::string> args = use == TracerUse::faults
                                      ? strace_arguments(faults, delays, std::string(TRACER_REPORT))
                                      : timeline_strace_arguments(faults, delays, std::string(TRACER_REPORT));
  args.emplace_back("/bin/true");
  const Ran trial = run_tracer(args);
  // Either a failed start or a line beginning with "strace: " makes a problem; with neither,
  // `problem` stays empty and the check has passed.
  if (trial.spawn_error) {
    check.problem = option + "strace cannot be run: " + *trial.spawn_error;
  } else if (const std::optional<std::string> complaint = tracer_complaint(trial.output.err)) {
    check.problem = option + *complaint;
  }
  return check;
#endif
}

}  // namespace skorrel::explore
