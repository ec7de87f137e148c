#pragma once
// Faults injected into the product's own system calls, from outside the product: the
// product invocations of a role run under strace, which delays, fails or kills the calls
// named. Written on the command line as ROLE:SYSCALLS:ACTION[@N][/path=PATH], for example
// "listener:rename:delay=0..30", "hook-check:rename:error=EXDEV@1" or
// "listener:openat:kill/path=info.json".
//
// A path limits a fault to the calls on one file of the agent's folder, through strace's -P,
// which strace 6.1 applies (found by experiment) as follows:
//   - it limits the injection, not only the report: a call on another file is neither
//     reported nor injected into, and when=N (@N) counts only the calls on the path, so that
//     "@2/path=F" is the second such call on F of each process;
//   - a path argument matches only as the very string the product passes: an absolute -P does
//     not match a call that names the file relative to its working directory or to a
//     directory's descriptor (renameat(dirfd, "f", ...)), and a relative -P matches that
//     string whatever the directory;
//   - a descriptor matches by the file it is open on (read from /proc, so absolute), however
//     the file was opened: write(fd) on a file opened as "d/a" matches -P /abs/d/a, never -P d/a;
//   - rename matches by its first path only; renameat and renameat2 by either path or
//     either directory descriptor; link and linkat by either path;
//   - -P holds for the whole strace: every fault of one invocation is limited alike, which is
//     why faults of one invocation with different paths are refused.
// The path is written relative to the agent's folder, which differs from trial to trial:
// strace is given it below the trial's own agent folder, which matches a product that names
// its files by absolute paths, as one that finds its state through KESH_HOME does.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "explore/error.h"
#include "race/launcher.h"

namespace skorrel::explore {

// The product invocations a fault applies to.
enum class FaultRole { listener, send, hook_check, stop, all };

// Every role: its name on the command line, how a sentence names its invocations, and the
// product invocation it is (all: every one). A new role is one row.
struct RoleInfo {
  FaultRole role;
  std::string_view name;
  std::string_view words;
  std::optional<ProductInvocation> invocation;
};
inline constexpr std::array<RoleInfo, 5> FAULT_ROLES{{
    {FaultRole::listener, "listener", "the listener", ProductInvocation::listener},
    {FaultRole::send, "send", "the send", ProductInvocation::send},
    {FaultRole::hook_check, "hook-check", "the hook check", ProductInvocation::hook_check},
    {FaultRole::stop, "stop", "the stop", ProductInvocation::stop},
    {FaultRole::all, "all", "every invocation", std::nullopt},
}};

const RoleInfo& role_info(FaultRole role);
inline std::string_view role_name(FaultRole role) { return role_info(role).name; }
// The role of one invocation.
FaultRole role_of(ProductInvocation invocation);

// Milliseconds: one value (from == to) or a range drawn uniformly for each trial.
struct FaultDelay {
  unsigned from_ms = 0;
  unsigned to_ms = 0;

  bool is_range() const { return from_ms != to_ms; }
  std::string text() const;
  friend bool operator==(const FaultDelay&, const FaultDelay&) = default;
};

struct FaultAction {
  enum class Kind {
    delay,       // on entering the call
    delay_exit,  // on its return
    error,       // the call fails with `error_name` without running
    kill,        // SIGKILL as the call is entered, before it runs
    trace,       // traced, nothing injected
  };
  Kind kind = Kind::trace;
  FaultDelay delay;        // delay and delay_exit
  std::string error_name;  // error: a symbolic errno name such as EIO

  friend bool operator==(const FaultAction&, const FaultAction&) = default;
};

// Every action: how it is written, the value it takes, what strace injects for it and what a
// trace shows where it fired. A new action is one row.
struct ActionInfo {
  enum class Takes { nothing, delay, error_name };
  enum class Shows { nothing, injected, delayed, killed };
  FaultAction::Kind kind;
  std::string_view name;
  std::string_view form;    // as the help and the complaints write it
  Takes takes;
  std::string_view inject;  // strace's inject= action, the value after it; empty: none
  Shows shows;
};
inline constexpr std::array<ActionInfo, 5> FAULT_ACTIONS{{
    {FaultAction::Kind::delay, "delay", "delay=MS|A..B", ActionInfo::Takes::delay, "delay_enter=",
     ActionInfo::Shows::delayed},
    {FaultAction::Kind::delay_exit, "delay-exit", "delay-exit=MS|A..B", ActionInfo::Takes::delay, "delay_exit=",
     ActionInfo::Shows::delayed},
    {FaultAction::Kind::error, "error", "error=ERRNO", ActionInfo::Takes::error_name, "error=",
     ActionInfo::Shows::injected},
    {FaultAction::Kind::kill, "kill", "kill", ActionInfo::Takes::nothing, "signal=SIGKILL", ActionInfo::Shows::killed},
    {FaultAction::Kind::trace, "trace", "trace", ActionInfo::Takes::nothing, "", ActionInfo::Shows::nothing},
}};

const ActionInfo& action_info(FaultAction::Kind kind);

// "listener|send|hook-check|stop|all" and "delay=MS|A..B, ..., kill or trace": the forms the
// help and the complaints list.
std::string role_forms();
std::string action_forms();

struct Fault {
  FaultRole role = FaultRole::all;
  // As written, and with the variants a C library may call in their place.
  std::vector<std::string> syscalls;
  std::vector<std::string> traced_syscalls;
  FaultAction action;
  // Only the Nth such call of each traced process (from 1); every call without it.
  std::optional<unsigned> nth_call;
  // Only the calls on this file, relative to the agent's folder ("inbox/m.msg"); with
  // nth_call, the Nth call on it.
  std::optional<std::string> path;
  std::string text;  // as written on the command line

  // Whether the fault applies to an invocation of `role`.
  bool applies_to(FaultRole invocation) const { return role == FaultRole::all || role == invocation; }
  // Whether it draws a value for each trial (a delay range).
  bool has_dimension() const;
};

// The tracer, found through PATH, and where its report of the calls goes: nowhere.
inline constexpr std::string_view TRACER = "strace";
inline constexpr std::string_view TRACER_REPORT = "/dev/null";

inline constexpr unsigned MAX_FAULT_DELAY_MS = 60'000;
// strace counts calls up to this number.
inline constexpr unsigned MAX_FAULT_CALL = 65'535;

// How a fault's path is written after its action.
inline constexpr std::string_view FAULT_PATH_MARK = "/path=";
// The longest path a fault takes.
inline constexpr std::size_t MAX_FAULT_PATH = 4096;

// Throws ExploreError naming the part at fault.
Fault parse_fault(std::string_view text);

// An action alone, as a fault writes it after its calls ("delay=5", "kill"). Throws
// ExploreError naming what is wrong with it.
FaultAction parse_fault_action(std::string_view text);

// Throws ExploreError saying why `path` cannot limit a fault: empty, absolute, with an empty,
// "." or ".." part, with a control character or longer than MAX_FAULT_PATH.
void check_fault_path(std::string_view path);

// Throws ExploreError when two of `faults` would inject (any action but trace) into one system
// call of one invocation: strace keeps only the last -e inject of a call, so that one of the
// two would be lost without a word; and when two that meet in one invocation are limited to
// different paths (or one to a path and the other not): strace's -P limits them all alike.
void check_fault_overlaps(const std::vector<Fault>& faults);

// The delay fault `index` of an exploration gives trial `trial`: its one value, or for a
// range a value drawn uniformly from the seed, the trial's number and `index` alone.
unsigned fault_delay_of(const Fault& fault, std::uint64_t seed, std::uint64_t trial, std::size_t index);

// The fault as written, with a delay range replaced by the value `delay_ms`: what reproduces
// a trial.
std::string fixed_fault_text(const Fault& fault, unsigned delay_ms);

// The names a system call goes by: `name` and the variants a C library may call instead
// (rename: renameat, renameat2), in that order; `name` alone when it has none.
std::vector<std::string> syscall_variants(std::string_view name);

// The strace arguments, before the traced program's, that inject `faults` (those of one
// role) with the delays drawn for this trial (`delay_ms`, one per fault; unused for faults
// without a delay). Every process the traced one starts is traced too; strace's own report
// goes to `trace_output` (the null device). A fault's path is given to strace below
// `agent_dir`, the trial's agent folder (as written when that is empty).
std::vector<std::string> strace_arguments(const std::vector<Fault>& faults, const std::vector<unsigned>& delay_ms,
                                          const std::string& trace_output, const std::string& agent_dir = {});

}  // namespace skorrel::explore
