/*
 * Checks the reading of strace's output into events, and the strace command line that produces
 * such output. Trace texts are read whole, and each event is flattened to one line so that a table
 * can compare order, count and fields at once. Further tests cover a line longer than the reader's
 * bound, a trace that cannot be opened, and the arguments that combine tracing of every call with
 * fault injection.
 */
#include "explore/strace_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace skorrel::explore {
namespace {

// One event in a line of its own: kind, pid, name, start (µs past 1000 s), -T, the result
// and the flags set, so that a table compares whole readings.
std::string described(const StraceCall& call) {
  // Indexed by the numeric value of Kind, so this order must follow the enumerators' order, or
  // events would be labelled as another kind.
  static const char* const KINDS[] = {"call", "signal", "exited", "killed"};
  std::string text = std::string(KINDS[static_cast<int>(call.kind)]) + " " + std::to_string(call.pid) + " " +
                     std::to_string(call.start_us - 1'000'000'000) + " " + call.name;
  // A signal or a kill carries its signal in the name, as in "signal 11 80000 SIGCHLD", so only a
  // call needs more text here.
  if (call.kind == StraceCall::Kind::call) text += "(" + call.args + ") = " + call.result;
  // The name is empty for an exit, so the code follows the space directly: "exited 11 90200 3". A
  // missing code would show as -1.
  if (call.kind == StraceCall::Kind::exited) text += std::to_string(call.exit_code.value_or(-1));
  // From here on a part is added only when its field is set, so a flag set by mistake breaks the
  // comparison just as a missing one does.
  if (call.duration_us) text += " T" + std::to_string(*call.duration_us);
  if (!call.errno_name.empty()) text += " " + call.errno_name;
  if (call.injected) text += " injected";
  if (call.delayed) text += " delayed";
  if (call.split) text += " split";
  if (call.killed) text += " killed";
  // The gap between the end of a call and the next line of its process. A rename begun at 20000
  // that took 200223 ends at 220223; the next line is at 220300, hence "then77". One that ended at
  // 300100 with the next line at 500100 gives "then200000": its hold came after the return.
  if (call.next_line_after_us) text += " then" + std::to_string(*call.next_line_after_us);
  return text;
}

std::vector<std::string> read_described(const std::string& trace) {
  std::vector<std::string> lines;
  for (const StraceCall& call : read_strace_text(trace)) lines.push_back(described(call));
  return lines;
}

TEST(StraceLog, ReadsEachFormOfStracesLines) {
  struct Case {
    const char* name;
    std::string trace;
    std::vector<std::string> events;
  };
  // A joined call takes its start from the first half and its duration from the second. A result
  // of "?" does not by itself mean a kill: mkdir's is marked killed because a kill line follows,
  // exit_group's is not because an ordinary exit does. The last line of the last trace already
  // looks like a complete getpid() = 11, so taking it would add a second event.
  const Case cases[] = {
      {"a call, its padding and -T",
       "11 1000.000100 brk(NULL)       = 0x5426000 <0.000053>\n"
       "11 1000.000200 rename(\"/h/inbox/a\", \"/h/claimed/a.x\") = 0 <0.000039>\n",
       {"call 11 100 brk(NULL) = 0x5426000 T53", "call 11 200 rename(\"/h/inbox/a\", \"/h/claimed/a.x\") = 0 T39"}},
      {"a failure and its errno; a result decorated by -yy",
       "11 1000.000300 newfstatat(AT_FDCWD</t>, \"/h/x = y\", 0x7ff, 0) = -1 ENOENT (No such file or directory) "
       "<0.000013>\n"
       "11 1000.000400 openat(AT_FDCWD</t>, \"/h/m\", O_RDONLY) = 3</h/m> <0.000014>\n",
       {"call 11 300 newfstatat(AT_FDCWD</t>, \"/h/x = y\", 0x7ff, 0) = -1 ENOENT (No such file or directory) "
        "T13 ENOENT",
        "call 11 400 openat(AT_FDCWD</t>, \"/h/m\", O_RDONLY) = 3</h/m> T14"}},
      {"unfinished and resumed joined, the other process's call first, as it returned first",
       "11 1000.001000 wait4(-1,  <unfinished ...>\n"
       "12 1000.001100 set_robust_list(0x7f, 24) = 0 <0.000010>\n"
       "11 1000.002000 <... wait4 resumed>0x7ffe, WNOHANG, NULL) = 12 <0.001000>\n",
       {"call 12 1100 set_robust_list(0x7f, 24) = 0 T10",
        "call 11 1000 wait4(-1, 0x7ffe, WNOHANG, NULL) = 12 T1000 split"}},
      {"injected error and delays: on entry, then on return with the hold after it",
       "11 1000.010000 mkdir(\"d\", 0777) = -1 EACCES (Permission denied) (INJECTED) <0.000007>\n"
       "11 1000.020000 rename(\"a\", \"b\") = 0 (DELAYED) <0.200223>\n"
       "11 1000.220300 close(3) = 0 <0.000008>\n"
       "11 1000.300000 rename(\"b\", \"c\") = 0 (DELAYED) <0.000100>\n"
       "11 1000.500100 close(4) = 0 <0.000008>\n",
       {"call 11 10000 mkdir(\"d\", 0777) = -1 EACCES (Permission denied) T7 EACCES injected",
        "call 11 20000 rename(\"a\", \"b\") = 0 T200223 delayed then77", "call 11 220300 close(3) = 0 T8",
        "call 11 300000 rename(\"b\", \"c\") = 0 T100 delayed then200000", "call 11 500100 close(4) = 0 T8"}},
      {"a call cut short by a kill, then the kill; one killed in a split call never resumed",
       "11 1000.030000 mkdir(\"d4\", 0777) = ?\n"
       "11 1000.030400 +++ killed by SIGKILL +++\n"
       "12 1000.040000 clock_nanosleep(CLOCK_REALTIME, 0, {tv_sec=5, tv_nsec=0},  <unfinished ...>\n"
       "13 1000.040100 getpid() = 13 <0.000003>\n"
       "12 1000.050000 +++ killed by SIGKILL +++\n"
       "14 1000.060000 clock_nanosleep(CLOCK_REALTIME, 0, {tv_sec=5, tv_nsec=0},  <unfinished ...>) = ?\n"
       "14 1000.070000 +++ killed by SIGKILL +++\n",
       {"call 11 30000 mkdir(\"d4\", 0777) = ? killed", "killed 11 30400 SIGKILL", "call 13 40100 getpid() = 13 T3",
        "call 12 40000 clock_nanosleep(CLOCK_REALTIME, 0, {tv_sec=5, tv_nsec=0}, ) = ? killed",
        "killed 12 50000 SIGKILL",
        "call 14 60000 clock_nanosleep(CLOCK_REALTIME, 0, {tv_sec=5, tv_nsec=0}, ) = ? killed",
        "killed 14 70000 SIGKILL"}},
      {"exits, signals, and exit_group that never returns but is no kill",
       "11 1000.080000 --- SIGCHLD {si_signo=SIGCHLD, si_code=CLD_KILLED, si_pid=12} ---\n"
       "11 1000.090000 exit_group(3) = ?\n"
       "11 1000.090200 +++ exited with 3 +++\n",
       {"signal 11 80000 SIGCHLD", "call 11 90000 exit_group(3) = ?", "exited 11 90200 3"}},
      {"lines not understood, and a last line without its newline, passed over",
       "strace: Process 11 attached\n"
       "11 not-a-time write(1, \"x\", 1) = 1\n"
       "11 1000.000500 +++ superseded by execve in pid 12 +++\n"
       "11 1000.000600 getpid() = 11 <0.000002>\n"
       "11 1000.000700 getpid() = 11 <0.0000",
       {"call 11 600 getpid() = 11 T2"}},
  };
  for (const Case& c : cases) EXPECT_EQ(read_described(c.trace), c.events) << c.name;
}

TEST(StraceLog, ALineLongerThanTheBoundKeepsItsStartAndItsResult) {
  // Three times the bound puts the cut well inside the data, while the result and the duration
  // stand far beyond what can be kept.
  const std::string data(3 * STRACE_LINE_BYTES, 'a');
  const std::string trace = "11 1000.000100 write(3</h/m>, \"" + data + "\", 196608) = 196608 <0.000010>\n" +
                            "11 1000.000200 close(3</h/m>) = 0 <0.000001>\n";
  const std::vector<StraceCall> calls = read_strace_text(trace);
  // Exactly two events also shows that the skipped rest of the long line was not taken for a line
  // of its own. The indexes below rely on it.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_TRUE(calls[0].cut);
  EXPECT_TRUE(calls[0].args.starts_with("3</h/m>, \"aaa"));
  // The bound holds for what is kept of the arguments, however much the traced program wrote.
  EXPECT_LE(calls[0].args.size(), STRACE_LINE_BYTES);
  EXPECT_EQ(calls[0].result, "196608");
  EXPECT_EQ(calls[0].duration_us, 10);
  EXPECT_EQ(calls[1].name, "close");
}

TEST(StraceLog, AFileThatCannotBeOpenedIsRefusedWithTheSystemsWords) {
  try {
    StraceLog::open("/no/such/folder/x.trace");
    // Reached only if open returned; FAIL leaves the test by returning, so the handler below does
    // not see it.
    FAIL() << "opened";
  } catch (const std::runtime_error& error) {
    // The path and the system's text must stand together, joined by a colon; words before them are
    // left free.
    EXPECT_NE(std::string(error.what()).find("/no/such/folder/x.trace: No such file or directory"), std::string::npos)
        << error.what();
  }
}

// Fault injection keeps applying to the faults' own calls, while every call is traced.
TEST(StraceLog, TimelineArgumentsTraceEveryCallAndKeepTheFaults) {
  // Delays pair with faults by position and are in milliseconds. The 24 is used for the rename in
  // place of the 5 in its own text, and the kill, which has no delay, gets 0.
  const std::vector<std::string> args = timeline_strace_arguments(
      {parse_fault("listener:rename:delay=5"), parse_fault("listener:mkdir:kill")}, {24, 0}, "out.trace");
  const auto has = [&](const std::string& arg) { return std::find(args.begin(), args.end(), arg) != args.end(); };
  EXPECT_TRUE(has("trace=all"));
  // A fault names one call, but a C library may make the same request through a variant, so the
  // injection lists them together. 24 ms becomes 24000, as strace counts in microseconds.
  EXPECT_TRUE(has("inject=rename,renameat,renameat2:delay_enter=24000"));
  EXPECT_TRUE(has("inject=mkdir,mkdirat:signal=SIGKILL"));
  // The reader depends on these: -f follows child processes, -ttt gives the start as seconds with
  // a fraction, -T the duration, and -yy the paths behind descriptors.
  for (const char* flag : {"-f", "-ttt", "-T", "-yy", "out.trace"}) EXPECT_TRUE(has(flag)) << flag;
  EXPECT_FALSE(has("-qq")) << "process ends would be left out";
  EXPECT_FALSE(has("--seccomp-bpf"));
  // The separator must come last, because callers append the traced program and its arguments
  // after it.
  EXPECT_EQ(args.back(), "--");
  // One expression for the trace and one for each of the two faults.
  EXPECT_EQ(std::count(args.begin(), args.end(), "-e"), 3);

  // With no faults there is nothing to inject, yet every call must still be traced.
  const std::vector<std::string> plain = timeline_strace_arguments({}, {}, "out.trace");
  EXPECT_NE(std::find(plain.begin(), plain.end(), "trace=all"), plain.end());
}

}  // namespace
}  // namespace skorrel::explore
