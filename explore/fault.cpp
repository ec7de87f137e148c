/*
 * Turns a fault's text into a Fault, draws its delay for a trial, writes it back with that delay
 * fixed, and builds the strace arguments that carry it out. parse_fault cuts the text into role,
 * calls, action, call number and path, and widens the calls to the variants a C library may use.
 * The overlap check and the strace arguments both work on that widened list, not on the calls as
 * written. Run check_fault_overlaps before strace_arguments, which does not look for conflicts
 * itself. Refused input is reported by throwing ExploreError, and no state is kept between calls.
 */
#include "explore/fault.h"

#include <algorithm>
#include <array>
#include <utility>

#include "explore/schedule.h"
#include "text/number.h"

namespace skorrel::explore {
namespace {

// A call and the ones a C library may make in its place, on some machine or version.
struct Variants {
  // The call as a user writes it; the lookup is by this name alone, so a variant does not lead
  // back to it.
  std::string_view name;
  // Unfilled places are empty views, which syscall_variants skips. Four are needed for read and
  // write.
  std::array<std::string_view, 4> others;
};

// The lookup is a single step and is not repeated for the names found, so each row must list all
// its variants: rename names renameat2 itself, though renameat has a row of its own. A call
// without a row stands for itself alone.
constexpr std::array<Variants, 20> VARIANTS{{
    {"rename", {"renameat", "renameat2"}},
    {"renameat", {"renameat2"}},
    {"open", {"openat", "openat2", "creat"}},
    {"openat", {"openat2"}},
    {"unlink", {"unlinkat"}},
    {"rmdir", {"unlinkat"}},
    {"mkdir", {"mkdirat"}},
    {"link", {"linkat"}},
    {"symlink", {"symlinkat"}},
    {"stat", {"newfstatat", "statx"}},
    {"lstat", {"newfstatat", "statx"}},
    {"fstat", {"newfstatat", "statx"}},
    {"access", {"faccessat", "faccessat2"}},
    {"chmod", {"fchmodat"}},
    {"chown", {"fchownat", "lchown"}},
    {"readlink", {"readlinkat"}},
    {"read", {"readv", "pread64", "preadv", "preadv2"}},
    {"write", {"writev", "pwrite64", "pwritev", "pwritev2"}},
    {"fsync", {"fdatasync", "sync_file_range"}},
    {"dup", {"dup2", "dup3"}},
}};

// Being noreturn, it lets callers go on after a failed check without a return, as parse_action
// does before it uses the row it found.
[[noreturn]] void refuse(std::string_view whole, const std::string& why) {
  throw ExploreError("'" + std::string(whole) + "': " + why);
}

// `whole` serves only the message, so that the user sees the full fault and not just the bad part.
// The limit passed to the parser is also what the cast below relies on.
unsigned need_fault_ms(std::string_view part, std::string_view whole) {
  const text::ParsedNumber parsed = text::parse_unsigned(part, MAX_FAULT_DELAY_MS);
  if (!parsed.ok()) {
    refuse(whole, "the delay '" + std::string(part) + "' is not MS or A..B in whole milliseconds from 0 to " +
                      std::to_string(MAX_FAULT_DELAY_MS));
  }
  return static_cast<unsigned>(parsed.value);
}

// A single number becomes a range with equal ends, so later code can read from_ms without asking
// which form was written: "5" gives {5, 5} and "5..20" gives {5, 20}.
FaultDelay parse_delay(std::string_view text, std::string_view whole) {
  const std::size_t dots = text.find("..");
  if (dots == std::string_view::npos) {
    const unsigned ms = need_fault_ms(text, whole);
    return {ms, ms};
  }
  // Braces evaluate from left to right, so when both ends are bad the lower one is reported.
  FaultDelay delay{need_fault_ms(text.substr(0, dots), whole), need_fault_ms(text.substr(dots + 2), whole)};
  if (delay.from_ms > delay.to_ms) refuse(whole, "the delay '" + std::string(text) + "' runs backwards");
  return delay;
}

// Checks the form alone, not whether such a call exists. Commas, colons and the signs strace reads
// specially in a set, such as '!' and '%', are kept out, because the names are later joined into
// its arguments as they are.
bool is_syscall_name(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  });
}

// Only the form is checked: EIO and E2BIG pass, while "eio", "5" and a lone "E" do not.
bool is_errno_name(std::string_view name) {
  return name.size() >= 2 && name[0] == 'E' && std::all_of(name.begin() + 1, name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
}

FaultAction parse_action(std::string_view text, std::string_view whole) {
  const std::size_t equals = text.find('=');
  // Without '=' the position is npos, and substr then takes the whole text as the kind.
  const std::string_view kind = text.substr(0, equals);
  const std::string_view value = equals == std::string_view::npos ? std::string_view() : text.substr(equals + 1);
  // Kept apart from the value, because an empty value after '=' is not the same as no '=': an
  // action that takes nothing refuses both "=5" and a bare "=".
  const bool has_value = equals != std::string_view::npos;
  const auto row = std::find_if(FAULT_ACTIONS.begin(), FAULT_ACTIONS.end(),
                                [&](const ActionInfo& action) { return action.name == kind; });
  if (row == FAULT_ACTIONS.end()) refuse(whole, "the action '" + std::string(text) + "' is not " + action_forms());
  FaultAction action;
  action.kind = row->kind;
  switch (row->takes) {
    case ActionInfo::Takes::delay:
      if (!has_value) refuse(whole, "'" + std::string(kind) + "' needs a value: " + std::string(kind) + "=MS or A..B");
      action.delay = parse_delay(value, whole);
      break;
    case ActionInfo::Takes::error_name:
      // A missing value needs no check of its own: it arrives here as an empty view, which is not
      // an errno name.
      if (!is_errno_name(value)) {
        refuse(whole, "the error '" + std::string(value) + "' is not a symbolic errno name such as EIO");
      }
      action.error_name = std::string(value);
      break;
    case ActionInfo::Takes::nothing:
      if (has_value) refuse(whole, "'" + std::string(kind) + "' takes no value");
      break;
  }
  return action;
}

// The names of `rows`, as "a, b or c" or joined by `separator`.
template <class Rows, class Name>
std::string listed(const Rows& rows, Name name, std::string_view separator, bool or_last) {
  std::string text;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // The last separator becomes " or " only when asked for; two rows then read "a or b", and a
    // single row has no separator at all.
    if (i > 0) text += or_last && i + 1 == rows.size() ? std::string(" or ") : std::string(separator);
    text += name(rows[i]);
  }
  return text;
}

// What a fault's path looks like on the command line, after its action.
std::string path_suffix(const Fault& fault) {
  return fault.path ? std::string(FAULT_PATH_MARK) + *fault.path : std::string();
}

// strace takes the delay in microseconds. The value is widened before it is multiplied, since a
// 32-bit product would wrap from 4294968 ms on.
std::string strace_delay_us(unsigned ms) { return std::to_string(static_cast<std::uint64_t>(ms) * 1000); }

// Whether some invocation gets both.
bool roles_meet(FaultRole a, FaultRole b) { return a == b || a == FaultRole::all || b == FaultRole::all; }

}  // namespace

const RoleInfo& role_info(FaultRole role) {
  for (const RoleInfo& info : FAULT_ROLES) {
    if (info.role == role) return info;
  }
  // A role without a row gets the last one, so the order of FAULT_ROLES matters here.
  return FAULT_ROLES.back();
}

FaultRole role_of(ProductInvocation invocation) {
  for (const RoleInfo& info : FAULT_ROLES) {
    if (info.invocation == invocation) return info.role;
  }
  // An invocation that no row names counts as `all`.
  return FaultRole::all;
}

const ActionInfo& action_info(FaultAction::Kind kind) {
  for (const ActionInfo& info : FAULT_ACTIONS) {
    if (info.kind == kind) return info;
  }
  // As for roles, a kind without a row falls back to the last row of its table.
  return FAULT_ACTIONS.back();
}

std::string role_forms() {
  return listed(FAULT_ROLES, [](const RoleInfo& role) { return std::string(role.name); }, "|", false);
}

std::string action_forms() {
  return listed(FAULT_ACTIONS, [](const ActionInfo& action) { return std::string(action.form); }, ", ", true);
}

std::string FaultDelay::text() const {
  return is_range() ? std::to_string(from_ms) + ".." + std::to_string(to_ms) : std::to_string(from_ms);
}

// Tells whether the delay has to be drawn for each trial. Both the draw and the fixed text ask
// this, so they agree on which faults vary.
bool Fault::has_dimension() const {
  return (action.kind == FaultAction::Kind::delay || action.kind == FaultAction::Kind::delay_exit) &&
         action.delay.is_range();
}

// The result depends on nothing but the arguments, so the same seed, trial and index give the same
// delay again. The index is the fault's place in the list: moving a fault changes what it draws.
unsigned fault_delay_of(const Fault& fault, std::uint64_t seed, std::uint64_t trial, std::size_t index) {
  const FaultDelay& delay = fault.action.delay;
  if (!fault.has_dimension()) return delay.from_ms;
  // Apart from the hook delay's draw, which mixes the seed and the trial alone.
  const std::uint64_t drawn = mix64(mix64(seed ^ 0x6661756c74ULL) ^ mix64(trial) ^ mix64(index + 1));
  // Both ends can be drawn: for 5..20 the remainder is taken by 16, giving 0 to 15, and so 5 to 20
  // ms. The width is computed in 64 bits, so that adding 1 cannot wrap it to zero.
  return delay.from_ms + static_cast<unsigned>(drawn % (std::uint64_t{delay.to_ms} - delay.from_ms + 1));
}

// A fault without a range keeps its text unchanged. Otherwise the text is rebuilt from the parsed
// parts, using the calls as written and not their variants, so that it can be parsed again: a
// range 5..20 drawn as 12 becomes "=12".
std::string fixed_fault_text(const Fault& fault, unsigned delay_ms) {
  if (!fault.has_dimension()) return fault.text;
  std::string text = std::string(role_name(fault.role)) + ":";
  for (std::size_t i = 0; i < fault.syscalls.size(); ++i) text += (i == 0 ? "" : ",") + fault.syscalls[i];
  text += ":" + std::string(action_info(fault.action.kind).name) + "=";
  text += std::to_string(delay_ms);
  // The call number goes before the path, matching parse_fault, which cuts the path off first and
  // then looks for '@'.
  if (fault.nth_call) text += "@" + std::to_string(*fault.nth_call);
  return text + path_suffix(fault);
}

// Takes the bare action: a call number or a path is not split off here, as parse_fault does that
// before it parses the action.
FaultAction parse_fault_action(std::string_view text) { return parse_action(text, text); }

void check_fault_path(std::string_view path) {
  const auto refuse_path = [&](const std::string& why) {
    throw ExploreError("the path '" + std::string(path) + "' " + why);
  };
  // Has to come first, since front() below must not be called on an empty view.
  if (path.empty()) refuse_path("is empty");
  if (path.size() > MAX_FAULT_PATH) refuse_path("is longer than " + std::to_string(MAX_FAULT_PATH) + " bytes");
  if (path.front() == '/') refuse_path("is absolute, not relative to the agent's folder");
  // The cast matters where char is signed: the bytes of a UTF-8 name would be negative there, fall
  // below 0x20 and be refused as control characters.
  if (std::any_of(path.begin(), path.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; })) {
    refuse_path("holds a control character");
  }
  // Looks at one part between slashes at a time. A doubled slash gives an empty part, and so does
  // a trailing one: after "a/" the rest is empty and is examined once more before the loop ends.
  for (std::string_view rest = path;;) {
    const std::size_t slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    if (part.empty() || part == "." || part == "..") {
      refuse_path("has an empty, '.' or '..' part: it names a file below the agent's folder as it is");
    }
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
}

// The name itself comes first, followed by its variants in table order, so the result is never
// empty.
std::vector<std::string> syscall_variants(std::string_view name) {
  std::vector<std::string> names{std::string(name)};
  for (const Variants& variants : VARIANTS) {
    if (variants.name != name) continue;
    for (const std::string_view other : variants.others) {
      if (!other.empty()) names.emplace_back(other);
    }
  }
  return names;
}

Fault parse_fault(std::string_view text) {
  Fault fault;
  fault.text = std::string(text);
  const std::size_t first = text.find(':');
  // When the first colon is missing, npos is handed on; searching from npos + 1 would wrap to 0
  // and start over at the front.
  const std::size_t second = first == std::string_view::npos ? first : text.find(':', first + 1);
  if (second == std::string_view::npos) refuse(text, "not ROLE:SYSCALLS:ACTION[@N]");

  const std::string_view role = text.substr(0, first);
  const auto known =
      std::find_if(FAULT_ROLES.begin(), FAULT_ROLES.end(), [&](const RoleInfo& info) { return info.name == role; });
  if (known == FAULT_ROLES.end()) {
    refuse(text, "the role '" + std::string(role) + "' is not " +
                     listed(FAULT_ROLES, [](const RoleInfo& info) { return std::string(info.name); }, ", ", true));
  }
  fault.role = known->role;

  // The length leaves out both colons: in "r:read:x" they stand at 1 and 6, which leaves four
  // characters.
  std::string_view calls = text.substr(first + 1, second - first - 1);
  for (;;) {
    const std::size_t comma = calls.find(',');
    // After the last comma substr takes all that is left. A trailing or doubled comma gives an
    // empty name, which the next check refuses.
    const std::string_view name = calls.substr(0, comma);
    if (!is_syscall_name(name)) refuse(text, "'" + std::string(name) + "' is not a system call name");
    fault.syscalls.emplace_back(name);
    for (std::string& variant : syscall_variants(name)) {
      // Variants shared by several calls are listed once: "stat,fstat" gives stat, newfstatat,
      // statx, fstat. The list of calls as written, `syscalls`, keeps its repeats.
      if (std::find(fault.traced_syscalls.begin(), fault.traced_syscalls.end(), variant) == fault.traced_syscalls.end()) {
        fault.traced_syscalls.push_back(std::move(variant));
      }
    }
    if (comma == std::string_view::npos) break;
    calls.remove_prefix(comma + 1);
  }

  std::string_view action = text.substr(second + 1);
  // An action holds no '/', so that the first mark starts the path, which may hold anything.
  const std::size_t mark = action.find(FAULT_PATH_MARK);
  if (mark != std::string_view::npos) {
    const std::string_view path = action.substr(mark + FAULT_PATH_MARK.size());
    try {
      check_fault_path(path);
    } catch (const ExploreError& error) {
      // Thrown again through refuse, so that the message begins with the whole fault and not with
      // the path alone.
      refuse(text, error.what());
    }
    fault.path = std::string(path);
    action = action.substr(0, mark);
  }
  // Searched for only after the path is gone, because a path may hold an '@' of its own.
  const std::size_t at = action.rfind('@');
  if (at != std::string_view::npos) {
    const std::string_view nth = action.substr(at + 1);
    const text::ParsedNumber parsed = text::parse_unsigned(nth, MAX_FAULT_CALL);
    // Calls are counted from 1, so zero is refused even though it parses as a number.
    if (!parsed.ok() || parsed.value == 0) {
      refuse(text, "the call number '" + std::string(nth) + "' is not a whole number from 1 to " +
                       std::to_string(MAX_FAULT_CALL));
    }
    fault.nth_call = static_cast<unsigned>(parsed.value);
    action = action.substr(0, at);
  }
  fault.action = parse_action(action, text);
  return fault;
}

// Makes two passes over the pairs: first for paths that differ, then for calls that two faults
// would both inject into. The first conflict found is thrown.
void check_fault_overlaps(const std::vector<Fault>& faults) {
  for (std::size_t i = 0; i < faults.size(); ++i) {
    for (std::size_t j = i + 1; j < faults.size(); ++j) {
      // Two faults without a path count as equal, but one with a path and one without do not: the
      // path limit would then hold for both.
      if (faults[i].path == faults[j].path || !roles_meet(faults[i].role, faults[j].role)) continue;
      throw ExploreError("'" + faults[i].text + "' and '" + faults[j].text +
                         "' meet in one invocation with different paths; strace limits every fault of an "
                         "invocation to the same paths");
    }
  }
  for (std::size_t i = 0; i < faults.size(); ++i) {
    const Fault& first = faults[i];
    // A fault that only traces injects nothing, so it may share its calls with another.
    if (first.action.kind == FaultAction::Kind::trace) continue;
    for (std::size_t j = i + 1; j < faults.size(); ++j) {
      const Fault& second = faults[j];
      if (second.action.kind == FaultAction::Kind::trace || !roles_meet(first.role, second.role)) continue;
      // The variants too: stat and fstat both reach newfstatat.
      const auto shared = std::find_first_of(first.traced_syscalls.begin(), first.traced_syscalls.end(),
                                             second.traced_syscalls.begin(), second.traced_syscalls.end());
      // Call numbers play no part in this: two faults on the same call conflict even when their @N
      // differ.
      if (shared == first.traced_syscalls.end()) continue;
      // The roles are known to meet here, so if the first is not `all`, it is either the same as
      // the second or the narrower of the two.
      const FaultRole narrower = first.role == FaultRole::all ? second.role : first.role;
      const std::string invocations =
          narrower == FaultRole::all ? "every invocation" : "the " + std::string(role_name(narrower));
      throw ExploreError("'" + first.text + "' and '" + second.text + "' both inject into " + *shared + " of " +
                       invocations + "; strace applies only one fault per call");
    }
  }
}

// `delay_ms` runs parallel to `faults`, one drawn delay for each by index. The faults should have
// passed check_fault_overlaps, since a path given here limits the whole strace run.
std::vector<std::string> strace_arguments(const std::vector<Fault>& faults, const std::vector<unsigned>& delay_ms,
                                          const std::string& trace_output, const std::string& agent_dir) {
  // One run has one trace set, so the calls of all faults are merged, each named once in the order
  // first met.
  std::vector<std::string> traced;
  for (const Fault& fault : faults) {
    for (const std::string& name : fault.traced_syscalls) {
      if (std::find(traced.begin(), traced.end(), name) == traced.end()) traced.push_back(name);
    }
  }
  std::string trace_set;
  for (const std::string& name : traced) trace_set += (trace_set.empty() ? "" : ",") + name;

  std::vector<std::string> args{"-f", "-qq", "-o", trace_output, "-e", "trace=" + trace_set};
  // A seccomp filter stops the traced processes only at the calls named, which keeps
  // tracing cheap; but a signal injected at a call it stops lets the call run (strace 6.1),
  // so a kill is injected without it.
  const bool kills = std::any_of(faults.begin(), faults.end(), [](const Fault& fault) {
    return action_info(fault.action.kind).shows == ActionInfo::Shows::killed;
  });
  // Position 2 is just behind -f and -qq; any later place up to the output name would part -o from
  // its value.
  if (!kills) args.insert(args.begin() + 2, "--seccomp-bpf");
  for (std::size_t i = 0; i < faults.size(); ++i) {
    const Fault& fault = faults[i];
    std::string set;
    for (const std::string& name : fault.traced_syscalls) set += (set.empty() ? "" : ",") + name;
    // Where no delay was drawn for this fault, the lower end of its range is used.
    const unsigned delay = i < delay_ms.size() ? delay_ms[i] : fault.action.delay.from_ms;
    const ActionInfo& action = action_info(fault.action.kind);
    // An action with nothing to inject adds no argument of its own; its calls are already in the
    // trace set.
    if (action.inject.empty()) continue;
    std::string inject(action.inject);
    switch (action.takes) {
      case ActionInfo::Takes::delay:
        inject += strace_delay_us(delay);
        break;
      case ActionInfo::Takes::error_name:
        inject += fault.action.error_name;
        break;
      case ActionInfo::Takes::nothing:
        break;
    }
    // Limits the injection to the Nth call; without it strace injects at each matching call.
    if (fault.nth_call) inject += ":when=" + std::to_string(*fault.nth_call);
    args.push_back("-e");
    args.push_back("inject=" + set + ":" + inject);
  }
  // Faults that share a path need it only once, as -P applies to the run and not to a single
  // injection.
  std::vector<std::string> paths;
  for (const Fault& fault : faults) {
    if (!fault.path) continue;
    // With no agent folder given, the path stays relative as it was written.
    std::string path = agent_dir.empty() ? *fault.path : agent_dir + "/" + *fault.path;
    if (std::find(paths.begin(), paths.end(), path) == paths.end()) paths.push_back(std::move(path));
  }
  for (std::string& path : paths) {
    args.emplace_back("-P");
    args.push_back(std::move(path));
  }
  // Ends strace's own options, so that the command the caller puts after these arguments is not
  // read as more of them.
  args.push_back("--");
  return args;
}

}  // namespace skorrel::explore
