/*
 * Feeds literal strace output and a list of parsed faults to read_trace, then compares how often
 * each fault fired, the highest call count reached, and which fault killed a process. Two
 * parameterized suites share one case type and one checking function: the first covers markers and
 * lines to be ignored, the second covers deaths, where the cause is worked out from the call in
 * progress. Results are matched to faults by position, so a case's fault order carries meaning. A
 * last test repeats the reading from a file.
 */
#include "explore/fault_trace.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "explore/fault.h"
#include "platform/file_io.h"
#include "platform/temp_dir.h"

namespace skorrel::explore {
namespace {

// A trace as strace 6.1 writes it with -f -qq, and what it says of the faults.
struct TraceCase {
  // Becomes the last part of the test's name, so it has to be unique within its suite and hold
  // only letters, digits and underscores, as GoogleTest requires.
  const char* name;
  // Texts for parse_fault. An index here is also the index in fired and most_calls and the number
  // killed_by refers to, so reordering these means reordering the expectations.
  std::vector<const char*> faults;
  const char* trace;
  // A marker counts once, on the line with the call's result: in the first case a plain write and
  // a resumed one are both DELAYED, which makes 2. A kill leaves no marker and counts 1 from the
  // death it caused.
  std::vector<std::uint64_t> fired;       // one per fault
  // The largest count, not a sum. In most_calls_per_process_and_name pid 700 makes two renameat2
  // calls and one rename, and pid 701 one renameat2, so the rename fault expects 2, neither 3 nor
  // 4. A call that never returned counts too: the lone unfinished write in sigkill_in_another_call
  // gives 1.
  std::vector<std::uint64_t> most_calls;  // one per fault
  // Empty means that no listed fault explains a death, which is different from 0, the first fault.
  // A trace can hold a SIGKILL and still expect empty.
  std::optional<std::size_t> killed_by;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TraceCase. Without it a failure would show the struct as raw bytes.
void PrintTo(const TraceCase& c, std::ostream* out) { *out << c.name; }

// The body of both suites. It has to return void because ASSERT_EQ leaves by a plain return, which
// ends this function but not its caller; the tests do nothing after the call.
void expect_findings(const TraceCase& c) {
  std::vector<Fault> faults;
  for (const char* text : c.faults) faults.push_back(parse_fault(text));
  const TraceFindings findings = read_trace(c.trace, faults);
  ASSERT_EQ(findings.faults.size(), faults.size());
  std::vector<std::uint64_t> fired;
  std::vector<std::uint64_t> most_calls;
  for (const FaultFiring& firing : findings.faults) {
    fired.push_back(firing.fired);
    most_calls.push_back(firing.most_calls);
  }
  EXPECT_EQ(fired, c.fired);
  EXPECT_EQ(most_calls, c.most_calls);
  EXPECT_EQ(findings.killed_by, c.killed_by);
}

std::string case_name(const ::testing::TestParamInfo<TraceCase>& info) { return info.param.name; }

class FaultTraceInjections : public ::testing::TestWithParam<TraceCase> {};

TEST_P(FaultTraceInjections, CountWhatFiredAndHowFarEachProcessGot) { expect_findings(GetParam()); }

// In quoted_arguments_are_not_results pid 901's string holds a false result of 0 with a marker
// while the real result is 16, so the delay fired 0 times: quoted text, escaped quotes included,
// has to be skipped before a result is looked for. In lines_not_understood_are_passed_over neither
// a word in place of the pid, nor a pid run into the call's name, nor a resumed line without its
// start adds a call or a firing.
INSTANTIATE_TEST_SUITE_P(
    FaultTrace, FaultTraceInjections,
    ::testing::Values(
        // A delay shows on the line that ends the call, resumed or not; each marker goes to the
        // fault of its kind.
        TraceCase{"error_and_delay_each_to_its_fault",
                  {"listener:rename:error=EIO", "listener:write:delay=5"},
                  "100 renameat2(AT_FDCWD, \"/tmp/x1\", AT_FDCWD, \"/tmp/x2\", RENAME_NOREPLACE) = -1 EIO "
                  "(Input/output error) (INJECTED)\n"
                  "100 write(1, \"hi\\n\", 3)               = 3 (DELAYED)\n"
                  "101 write(1, \"a\", 1 <unfinished ...>\n"
                  "100 renameat2(AT_FDCWD, \"/tmp/x1\", AT_FDCWD, \"/tmp/x2\", RENAME_NOREPLACE) = -1 EIO "
                  "(Input/output error) (INJECTED)\n"
                  "101 <... write resumed>)              = 1 (DELAYED)\n"
                  "100 --- SIGCHLD {si_signo=SIGCHLD, si_code=CLD_EXITED, si_pid=101, si_uid=0} ---\n",
                  {2, 2},
                  {2, 1},
                  std::nullopt},
        // As strace counts for @N: per process and per name, variants apart.
        TraceCase{"most_calls_per_process_and_name",
                  {"listener:rename:trace", "listener:stat:error=ENOENT@9"},
                  "700 renameat2(AT_FDCWD, \"a\", AT_FDCWD, \"b\", 0) = 0\n"
                  "700 rename(\"b\", \"a\")                  = 0\n"
                  "700 renameat2(AT_FDCWD, \"a\", AT_FDCWD, \"b\", 0) = 0\n"
                  "701 renameat2(AT_FDCWD, \"b\", AT_FDCWD, \"a\", 0) = 0\n"
                  "701 newfstatat(AT_FDCWD, \"a\", 0x7ffc4d2e8c00, 0) = -1 ENOENT (No such file or directory)\n"
                  "700 statx(AT_FDCWD, \"a\", AT_STATX_SYNC_AS_STAT, STATX_ALL,  <unfinished ...>\n"
                  "701 newfstatat(AT_FDCWD, \"b\",  <unfinished ...>\n"
                  "700 <... statx resumed>0x7ffc4d2e8d00) = 0\n"
                  "701 <... newfstatat resumed>{st_mode=S_IFREG|0644, st_size=0, ...}, 0) = 0\n",
                  {0, 0},
                  {2, 2},
                  std::nullopt},
        // The markers and " = " inside a string argument are the product's bytes, not strace's.
        TraceCase{"quoted_arguments_are_not_results",
                  {"all:write:error=EIO", "all:read:delay=1"},
                  "900 write(1, \"x) = -1 EIO (Input/output error) (INJECTED)\", 44) = 44\n"
                  "900 write(1, \"a = 0 (INJECTED)\\\"\", 16 <unfinished ...>\n"
                  "901 read(0,  <unfinished ...>\n"
                  "900 <... write resumed>)              = 16\n"
                  "901 <... read resumed>\"\\\") = 0 (DELAYED)\", 16) = 16\n"
                  "902 write(2, \"= 1 (INJECTED)\", 14 <unfinished ...>\n",
                  {0, 0},
                  {2, 1},
                  std::nullopt},
        TraceCase{"lines_not_understood_are_passed_over",
                  {"send:rename:error=EIO"},
                  "garbage\n"
                  "\n"
                  "pid renameat2(AT_FDCWD, \"a\", AT_FDCWD, \"b\", 0) = -1 EIO (Input/output error) (INJECTED)\n"
                  "12renameat2(AT_FDCWD, \"a\", AT_FDCWD, \"b\", 0) = -1 EIO (Input/output error) (INJECTED)\n"
                  "12 <... renameat2 resumed>) = -1 EIO (Input/output error) (INJECTED)\n"
                  "12 +++ killed by SIGKILL +++\n"
                  // Cut short as strace ended: no newline.
                  "12 renameat2(AT_FDCWD, \"a\", AT_FDCWD, \"b\", 0) = -1 EIO (Input/output error) (INJ",
                  {0},
                  {0},
                  std::nullopt},
        TraceCase{"empty_trace", {"send:rename:error=EIO", "send:write:trace"}, "", {0, 0}, {0, 0}, std::nullopt},
        // A timeline's trace (-ttt -T -yy) says the same of its faults: the time after the pid,
        // the call's duration after its result.
        TraceCase{"timeline_trace_with_times_and_durations",
                  {"listener:rename:delay=5", "listener:write:error=EIO"},
                  "300 1766185200.000100 execve(\"/m\", [\"/m\"], 0x7ffd /* 3 vars */) = 0 <0.000300>\n"
                  "300 1766185200.010000 renameat2(AT_FDCWD, \"/h/a\", AT_FDCWD, \"/h/b\", 0) = 0 (DELAYED) "
                  "<0.005100>\n"
                  "300 1766185200.020000 write(1</dev/pts/0>, \"x\", 1 <unfinished ...>\n"
                  "301 1766185200.020001 write(1</dev/null>, \"y\", 1) = 1 <0.000010>\n"
                  "300 1766185200.020050 <... write resumed>) = -1 EIO (Input/output error) (INJECTED) <0.000050>\n"
                  "300 1766185200.030000 +++ exited with 0 +++\n",
                  {1, 1},
                  {1, 1},
                  std::nullopt}),
    case_name);

class FaultTraceKills : public ::testing::TestWithParam<TraceCase> {};

// strace writes nothing of a signal it injects: a kill is known by a death by SIGKILL inside
// the Nth call of its name in that process.
TEST_P(FaultTraceKills, AreKnownByTheCallTheProcessDiedIn) { expect_findings(GetParam()); }

// A kill needs the named call, no return from it, the right count and SIGKILL together; the cases
// that expect no killer break at least one of these. With kill@2, pid 200 returns from its first
// renameat2 and dies in its second: fired 1, most_calls 2. When pid 800 is used again its new read
// is number 1, not 2, so nothing fired. Of the two dying threads 14684 is reported first, but it
// sat in clock_nanosleep, so the kill is credited through 14643.
INSTANTIATE_TEST_SUITE_P(
    FaultTrace, FaultTraceKills,
    ::testing::Values(
        TraceCase{"killed_in_a_timeline_trace",
                  {"hook-check:unlink:kill"},
                  "400 1766185200.000100 unlink(\"/h/inbox/m\") = ?\n"
                  "400 1766185200.000200 +++ killed by SIGKILL +++\n",
                  {1},
                  {1},
                  0},
        TraceCase{"died_in_the_nth_call_pid_padded_as_strace_pads_it",
                  {"send:rename:kill@2"},
                  "200   renameat2(AT_FDCWD, \"/tmp/x1\", AT_FDCWD, \"/tmp/x2\", RENAME_NOREPLACE) = 0\n"
                  "200   renameat2(AT_FDCWD, \"/tmp/x2\", AT_FDCWD, \"/tmp/x1\", RENAME_NOREPLACE) = ?\n"
                  "200   +++ killed by SIGKILL +++\n"
                  "199 --- SIGCHLD {si_signo=SIGCHLD, si_code=CLD_KILLED, si_pid=200, si_uid=0} ---\n",
                  {1},
                  {2},
                  0},
        TraceCase{"died_in_an_unfinished_call",
                  {"send:write:trace", "send:rename:kill"},
                  "200 write(1, \"x\", 1)                  = 1\n"
                  "201 renameat(AT_FDCWD, \"a\", AT_FDCWD, \"b\" <unfinished ...>\n"
                  "200 write(1, \"y\", 1)                  = 1\n"
                  "201 +++ killed by SIGKILL +++\n",
                  {0, 1},
                  {2, 1},
                  1},
        TraceCase{"sigkill_in_another_call",
                  {"send:rename:kill", "send:write:trace"},
                  "300 write(1, \"x\", 1 <unfinished ...>\n"
                  "300 +++ killed by SIGKILL +++\n",
                  {0, 0},
                  {0, 1},
                  std::nullopt},
        TraceCase{"sigkill_after_the_call_returned",
                  {"send:rename:kill@2"},
                  "301 renameat2(AT_FDCWD, \"a\", AT_FDCWD, \"b\", 0) = 0\n"
                  "301 +++ killed by SIGKILL +++\n",
                  {0},
                  {1},
                  std::nullopt},
        // The second read of the invocation, but the first of the process that died in it.
        TraceCase{"sigkill_in_another_count_of_the_process",
                  {"stop:read:kill@2"},
                  "500 read(3, \"a\", 1)                   = 1\n"
                  "501 read(3,  <unfinished ...>\n"
                  "501 +++ killed by SIGKILL +++\n",
                  {0},
                  {1},
                  std::nullopt},
        // A process of a pid used before counts from the start again, as strace does.
        TraceCase{"a_pid_used_again_counts_afresh",
                  {"stop:read:kill@2"},
                  "800 read(3, \"a\", 1)                   = 1\n"
                  "800 +++ killed by SIGTERM +++\n"
                  "800 read(3,  <unfinished ...>\n"
                  "800 +++ killed by SIGKILL +++\n",
                  {0},
                  {1},
                  std::nullopt},
        TraceCase{"sigsegv_in_the_call",
                  {"send:rename:kill"},
                  "600 renameat2(AT_FDCWD, \"a\", AT_FDCWD, \"b\", 0 <unfinished ...>\n"
                  "600 +++ killed by SIGSEGV +++\n",
                  {0},
                  {1},
                  std::nullopt},
        // Both threads of the process die; the one in the call is the fault's.
        TraceCase{"a_thread_in_another_call_dies_too",
                  {"listener:rename:kill", "listener:clock_nanosleep:trace"},
                  "14684 clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, {tv_sec=550, tv_nsec=29164073},  "
                  "<unfinished ...>\n"
                  "14643 rename(\"c\", \"d\")                  = ?\n"
                  "14684 <... clock_nanosleep resumed> <unfinished ...>) = ?\n"
                  "14684 +++ killed by SIGKILL +++\n"
                  "14643 +++ killed by SIGKILL +++\n",
                  {1, 0},
                  {1, 1},
                  0}),
    case_name);

// The file is read a line at a time, to the same findings; its cut last line is passed over.
TEST(FaultTraceFile, ReadsAsTheTextReadsAndNamesAFileItCannotOpen) {
  const platform::TempDir dir = platform::TempDir::create();
  const std::vector<Fault> faults{parse_fault("send:rename:kill")};
  // Pid 600 gets no result for its rename and then dies, which is the kill fault's one firing. Pid
  // 601's line stops after the parenthesis, without a newline.
  const std::string trace =
      "600   renameat2(AT_FDCWD, \"a\", AT_FDCWD, \"b\", 0) = ?\n600   +++ killed by SIGKILL +++\n601 renameat2(";
  platform::write_file(dir.path() / "send-1.trace", trace);
  const TraceFindings findings = read_trace_file(dir.path() / "send-1.trace", faults);
  EXPECT_EQ(findings.killed_by, std::optional<std::size_t>(0));
  // Stops the test here if the list is empty, before the lines below index into it.
  ASSERT_EQ(findings.faults.size(), 1u);
  EXPECT_EQ(findings.faults[0].fired, read_trace(trace, faults).faults[0].fired);
  EXPECT_EQ(findings.faults[0].most_calls, 1u);
  // Nothing wrote none.trace. Failing to open a file has to throw, since findings of zeros would
  // look just like an empty trace in which no fault fired.
  EXPECT_THROW(read_trace_file(dir.path() / "none.trace", faults), ExploreError);
}

}  // namespace
}  // namespace skorrel::explore
