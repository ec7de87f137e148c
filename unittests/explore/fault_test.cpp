/*
 * Checks how a --fault text becomes a Fault and how a list of faults becomes strace's arguments.
 * Parsing expands each named call into its variants, and both the overlap check and the argument
 * builder rely on that expansion: the first looks for variants two faults share, the second lists
 * them for strace together with one drawn delay per fault. Refused input is compared by its whole
 * message in the tables of bad faults and overlaps. The remaining tests read strace's version and
 * take the rows of the action and role tables through the parser.
 */
#include "explore/fault.h"
#include "explore/tracer_check.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace skorrel::explore {
namespace {

using ActionKind = FaultAction::Kind;

TEST(Fault, ParsesEachActionWithItsCallsAndTheirVariants) {
  // syscalls keeps the names as written, while traced_syscalls holds what strace is told to trace.
  // A range leaves a value to be drawn later, here from 0 to 30, and has_dimension() tells so; the
  // single value of delay-exit=5 further down leaves nothing to draw.
  const Fault delayed = parse_fault("listener:rename:delay=0..30");
  EXPECT_EQ(delayed.role, FaultRole::listener);
  EXPECT_EQ(delayed.syscalls, std::vector<std::string>{"rename"});
  EXPECT_EQ(delayed.traced_syscalls, (std::vector<std::string>{"rename", "renameat", "renameat2"}));
  EXPECT_EQ(delayed.action.kind, ActionKind::delay);
  EXPECT_EQ(delayed.action.delay, (FaultDelay{0, 30}));
  EXPECT_TRUE(delayed.has_dimension());
  EXPECT_FALSE(delayed.nth_call);

  // The variants follow the order in which the calls are named, the rename family first and then
  // unlink's. The strace arguments are compared as texts, so this order shows there too.
  const Fault failed = parse_fault("hook-check:rename,unlink:error=EXDEV@1");
  EXPECT_EQ(failed.role, FaultRole::hook_check);
  EXPECT_EQ(failed.traced_syscalls,
            (std::vector<std::string>{"rename", "renameat", "renameat2", "unlink", "unlinkat"}));
  EXPECT_EQ(failed.action.error_name, "EXDEV");
  EXPECT_EQ(failed.nth_call, 1u);
  EXPECT_FALSE(failed.has_dimension());

  EXPECT_EQ(parse_fault("listener:rename:kill@2").action.kind, ActionKind::kill);
  EXPECT_EQ(parse_fault("all:openat:trace").traced_syscalls, (std::vector<std::string>{"openat", "openat2"}));
  const Fault on_return = parse_fault("send:write:delay-exit=5");
  EXPECT_EQ(on_return.action.kind, ActionKind::delay_exit);
  EXPECT_FALSE(on_return.has_dimension());
  // A fault of one role applies to that role alone, and a fault of the role all applies to a
  // single role such as stop as well.
  EXPECT_TRUE(on_return.applies_to(FaultRole::send));
  EXPECT_FALSE(on_return.applies_to(FaultRole::listener));
  EXPECT_TRUE(parse_fault("all:rename:trace").applies_to(FaultRole::stop));
}

struct BadFault {
  const char* name;
  const char* text;
  const char* message;
};

void PrintTo(const BadFault& c, std::ostream* out) { *out << c.name; }

class BadFaults : public ::testing::TestWithParam<BadFault> {};

TEST_P(BadFaults, AreRefusedNamingThePartAtFault) {
  try {
    // The result is dropped, since each row must end in an exception. One of another type than
    // ExploreError passes the catch below, and GoogleTest fails the test with it.
    parse_fault(GetParam().text);
    FAIL() << "accepted";
  } catch (const ExploreError& error) {
    EXPECT_EQ(std::string(error.what()), GetParam().message);
  }
}

// Each message quotes the whole text first and then says which part is wrong. Two rows lie just
// past a limit: 60001 ms where 60000 is the longest delay, and call 0 where counting starts at 1.
// The path inbox/../x would still resolve to a file below the agent's folder, but it is refused
// because of its '..' part.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadFaults,
    ::testing::Values(
        BadFault{"missing_parts", "listener:rename", "'listener:rename': not ROLE:SYSCALLS:ACTION[@N]"},
        BadFault{"unknown_role", "lister:rename:kill",
                 "'lister:rename:kill': the role 'lister' is not listener, send, hook-check, stop or all"},
        BadFault{"empty_call", "send:rename,:kill", "'send:rename,:kill': '' is not a system call name"},
        BadFault{"unknown_action", "send:rename:pause=3",
                 "'send:rename:pause=3': the action 'pause=3' is not delay=MS|A..B, delay-exit=MS|A..B, "
                 "error=ERRNO, kill or trace"},
        BadFault{"delay_without_value", "send:rename:delay",
                 "'send:rename:delay': 'delay' needs a value: delay=MS or A..B"},
        BadFault{"backwards_range", "send:rename:delay=9..3", "'send:rename:delay=9..3': the delay '9..3' runs backwards"},
        BadFault{"delay_too_long", "send:rename:delay=60001",
                 "'send:rename:delay=60001': the delay '60001' is not MS or A..B in whole milliseconds from 0 to 60000"},
        BadFault{"errno_not_symbolic", "send:rename:error=18",
                 "'send:rename:error=18': the error '18' is not a symbolic errno name such as EIO"},
        BadFault{"kill_with_value", "send:rename:kill=9", "'send:rename:kill=9': 'kill' takes no value"},
        BadFault{"call_zero", "send:rename:kill@0",
                 "'send:rename:kill@0': the call number '0' is not a whole number from 1 to 65535"},
        BadFault{"path_empty", "send:rename:kill/path=", "'send:rename:kill/path=': the path '' is empty"},
        BadFault{"path_absolute", "send:rename:kill/path=/etc/passwd",
                 "'send:rename:kill/path=/etc/passwd': the path '/etc/passwd' is absolute, not relative to the "
                 "agent's folder"},
        BadFault{"path_climbs_out", "send:rename:kill@1/path=inbox/../x",
                 "'send:rename:kill@1/path=inbox/../x': the path 'inbox/../x' has an empty, '.' or '..' part: it "
                 "names a file below the agent's folder as it is"},
        BadFault{"path_control_character", "send:rename:kill/path=a\nb",
                 "'send:rename:kill/path=a\nb': the path 'a\nb' holds a control character"}),
    [](const ::testing::TestParamInfo<BadFault>& info) { return std::string(info.param.name); });

// The faults are checked in the order given here, and a message names the earlier of the two
// first.
struct FaultOverlap {
  const char* name;
  std::vector<const char*> faults;
  const char* message;  // null: accepted
};

void PrintTo(const FaultOverlap& c, std::ostream* out) { *out << c.name; }

class FaultOverlaps : public ::testing::TestWithParam<FaultOverlap> {};

TEST_P(FaultOverlaps, TwoFaultsInjectingIntoOneCallOfOneInvocationAreRefused) {
  std::vector<Fault> faults;
  // Parsing stays outside the try block, so a row with a mistyped fault fails the test instead of
  // passing for a refused overlap.
  for (const char* text : GetParam().faults) faults.push_back(parse_fault(text));
  try {
    check_fault_overlaps(faults);
    EXPECT_EQ(GetParam().message, nullptr) << "accepted";
  } catch (const ExploreError& error) {
    // This has to be an ASSERT: it leaves the test before the next line compares a string with a
    // null pointer.
    ASSERT_NE(GetParam().message, nullptr) << error.what();
    EXPECT_EQ(std::string(error.what()), GetParam().message);
  }
}

// Faults meet only where one invocation would get both, so a role overlaps with itself and with
// all, and the message then names the narrower role. The calls are compared after expansion: write
// stands for write, writev, pwrite64, pwritev and pwritev2, so all:write and all:writev meet first
// in writev. A trace injects nothing and may share its call with a fault that does.
INSTANTIATE_TEST_SUITE_P(
    Fault, FaultOverlaps,
    ::testing::Values(
        FaultOverlap{"same_role_same_call",
                     {"listener:rename:delay=5", "listener:unlink:trace", "listener:rename:error=EIO"},
                     "'listener:rename:delay=5' and 'listener:rename:error=EIO' both inject into rename of the "
                     "listener; strace applies only one fault per call"},
        // Named apart, met in the variants; the first call they share is named.
        FaultOverlap{"stat_and_fstat_meet_in_newfstatat",
                     {"hook-check:stat:delay=1", "hook-check:fstat:error=EIO@2"},
                     "'hook-check:stat:delay=1' and 'hook-check:fstat:error=EIO@2' both inject into newfstatat of "
                     "the hook-check; strace applies only one fault per call"},
        FaultOverlap{"all_and_a_role", {"all:unlink:kill@1", "stop:unlink:error=EPERM"},
                     "'all:unlink:kill@1' and 'stop:unlink:error=EPERM' both inject into unlink of the stop; strace "
                     "applies only one fault per call"},
        FaultOverlap{"all_and_all", {"all:write:delay=1", "all:writev:delay-exit=2"},
                     "'all:write:delay=1' and 'all:writev:delay-exit=2' both inject into writev of every invocation; "
                     "strace applies only one fault per call"},
        FaultOverlap{"different_roles", {"listener:rename:kill", "send:rename:kill", "hook-check:rename:delay=3"},
                     nullptr},
        FaultOverlap{"a_trace_injects_nothing", {"listener:rename:trace", "all:rename:error=EIO"}, nullptr},
        FaultOverlap{"different_calls", {"listener:rename:kill", "listener:unlink:error=EIO"}, nullptr}),
    [](const ::testing::TestParamInfo<FaultOverlap>& info) { return std::string(info.param.name); });

TEST(Fault, StraceArgumentsTraceEveryVariantAndInjectTheDrawnValue) {
  // The drawn values go with the faults by position: 17 belongs to the rename delay and becomes
  // 17000, since strace counts in microseconds, while the 0 beside the error is not used. The
  // variants of both faults share one trace list, but each fault has an inject expression of its
  // own, with when= only if a call number was given. The closing -- ends strace's own options, so
  // the traced command can follow.
  const std::vector<Fault> faults{parse_fault("listener:rename:delay=0..30@2"), parse_fault("listener:unlink:error=EIO")};
  EXPECT_EQ(strace_arguments(faults, {17, 0}, "/dev/null"),
            (std::vector<std::string>{"-f", "-qq", "--seccomp-bpf", "-o", "/dev/null", "-e",
                                      "trace=rename,renameat,renameat2,unlink,unlinkat", "-e",
                                      "inject=rename,renameat,renameat2:delay_enter=17000:when=2", "-e",
                                      "inject=unlink,unlinkat:error=EIO", "--"}));
  // A signal injected where a seccomp filter stops the call does not keep the call from
  // running, so a kill is traced without one.
  EXPECT_EQ(strace_arguments({parse_fault("listener:rename:kill@1")}, {0}, "/dev/null"),
            (std::vector<std::string>{"-f", "-qq", "-o", "/dev/null", "-e", "trace=rename,renameat,renameat2", "-e",
                                      "inject=rename,renameat,renameat2:signal=SIGKILL:when=1", "--"}));
}

// A path limits a fault through strace's -P, below the trial's agent folder; what comes after
// the mark is the path whatever it holds, and every text without it reads as before.
TEST(Fault, APathAfterTheActionLimitsTheFaultToThatFile) {
  // The path holds both separators of the part before it, so the mark must be found before the
  // text is split at a colon or an @.
  const Fault limited = parse_fault("listener:rename:kill@2/path=inbox/a@b:c");
  EXPECT_EQ(limited.path, "inbox/a@b:c");
  EXPECT_EQ(limited.nth_call, 2u);
  EXPECT_EQ(limited.action.kind, ActionKind::kill);
  EXPECT_FALSE(parse_fault("listener:rename:kill@2").path);
  // The drawn 4 takes the place of the range 1..9, and the rest of the text, path included, stays
  // as it was.
  EXPECT_EQ(fixed_fault_text(parse_fault("send:write:delay=1..9/path=tmp/m"), 4), "send:write:delay=4/path=tmp/m");

  // The last argument is the trial's agent folder, and tmp/m is joined to it to give the full path
  // for -P.
  EXPECT_EQ(strace_arguments({parse_fault("send:write:error=EIO@1/path=tmp/m")}, {0}, "/dev/null", "/h/ag"),
            (std::vector<std::string>{"-f", "-qq", "--seccomp-bpf", "-o", "/dev/null", "-e",
                                      "trace=write,writev,pwrite64,pwritev,pwritev2", "-e",
                                      "inject=write,writev,pwrite64,pwritev,pwritev2:error=EIO:when=1", "-P",
                                      "/h/ag/tmp/m", "--"}));
  // -P holds for every fault of the invocation: faults that meet there share their path.
  const auto overlap = [](std::vector<const char*> texts) {
    std::vector<Fault> faults;
    for (const char* text : texts) faults.push_back(parse_fault(text));
    check_fault_overlaps(faults);
  };
  // The two listener faults name the same path. The send fault has none, but it belongs to another
  // invocation and so to another strace command.
  EXPECT_NO_THROW(overlap({"listener:rename:kill/path=a", "listener:unlink:trace/path=a", "send:rename:kill"}));
  // The first pair names two paths for the listener. In the second, the trace without a path
  // reaches the hook check as well, where the other fault's -P would narrow it. Neither pair
  // shares a call, so the path alone is the reason for refusal.
  for (const std::vector<const char*>& refused :
       {std::vector<const char*>{"listener:rename:kill/path=a", "listener:unlink:kill/path=b"},
        std::vector<const char*>{"all:rename:trace", "hook-check:unlink:kill/path=a"}}) {
    EXPECT_THROW(overlap(refused), ExploreError) << refused[0];
  }
}

TEST(TracerCheck, ReadsStracesVersionAndKnowsWhichSuffice) {
  // The version ends at the line break; what follows it in the output is left out. Output without
  // a version gives nullopt.
  EXPECT_EQ(tracer_version("strace -- version 6.1\nCopyright ..."), "6.1");
  EXPECT_EQ(tracer_version("strace -- version 5.10.1"), "5.10.1");
  EXPECT_EQ(tracer_version("strace: unknown option"), std::nullopt);
  // 5.7 is accepted and 5.6 is not. The parts compare as numbers, for as text 5.10 would sort
  // before 5.7. A version without a second part, or one that is not made of numbers, does not
  // suffice.
  for (const char* enough : {"5.7", "5.10", "6.1", "10.0"}) EXPECT_TRUE(tracer_version_suffices(enough)) << enough;
  for (const char* too_old : {"5.6", "4.26", "5", "x.y"}) EXPECT_FALSE(tracer_version_suffices(too_old)) << too_old;
}

}  // namespace
}  // namespace skorrel::explore

namespace skorrel::explore {
namespace {

// Each row of the action and role tables reads back as itself: a row added with a name that
// does not parse, or a kind or invocation named twice, shows here.
TEST(FaultTables, EveryActionAndRoleReadsBackAsItsRow) {
  for (const ActionInfo& action : FAULT_ACTIONS) {
    // The sample value follows what the row says it takes, because the parser refuses both a delay
    // without a value and a kill with one.
    const std::string value = action.takes == ActionInfo::Takes::delay        ? "=5"
                              : action.takes == ActionInfo::Takes::error_name ? "=EIO"
                                                                               : "";
    const Fault fault = parse_fault("send:rename:" + std::string(action.name) + value);
    EXPECT_EQ(fault.action.kind, action.kind) << action.name;
    // The addresses are compared, so action_info() must return the table's own row, and the loop
    // must bind by reference. If two rows had the same kind, the lookup could return only one of
    // them, and the other would fail here.
    EXPECT_EQ(&action_info(action.kind), &action) << action.name;
  }
  for (const RoleInfo& role : FAULT_ROLES) {
    EXPECT_EQ(parse_fault(std::string(role.name) + ":rename:trace").role, role.role) << role.name;
    // Only a row with an invocation can be looked up in the other direction; if two rows named the
    // same invocation, role_of() could match just one.
    if (role.invocation) {
      EXPECT_EQ(role_of(*role.invocation), role.role) << role.name;
    }
  }
}

}  // namespace
}  // namespace skorrel::explore
