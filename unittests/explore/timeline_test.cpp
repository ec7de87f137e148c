/*
 * Feeds hand-written strace text to the timeline builder and checks what comes out, mostly as the
 * whole rendered text. Processes are described as Source values; built turns their traces into
 * logs, and build_timeline merges these with the harness's steps in time order, gives rows to the
 * calls that matter and counts the others per process. Trace times are seconds, shown as
 * milliseconds after the 1000 s mark, and a call that is not split or held is placed at its
 * return. SEND, LISTENER and HOOK_CHECK fit together by file names and times, so a change to one
 * can upset several tests.
 */
#include "explore/timeline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace skorrel::explore {
namespace {

constexpr std::int64_t START_US = 1'000'000'000;  // 1000 s: the fixtures' time 0
// The traces spell this token out in their text rather than using the constant, so the two must be
// changed together.
const std::string TOKEN = "RACE_TOKEN_a";

// The fields of a TimelineSource, with the trace as text where the builder wants an opened log.
struct Source {
  std::string who;
  ProductInvocation invocation;
  std::string trace;
  std::vector<Fault> faults = {};
  // Paired with faults by position, one delay for each fault.
  std::vector<unsigned> delays_ms = {};
};

// Steps are given in milliseconds after the start, so 0.9 is shown as 0.900. Paths under /h/ag are
// shown without that prefix: /h/ag/inbox/m1.msg becomes inbox/m1.msg.
TimelineInput fixture_input(std::vector<HarnessStep> steps = {}) {
  TimelineInput input;
  input.home = "/h";
  input.shown_from = "/h/ag";
  input.tokens = {TOKEN};
  input.start_us = START_US;
  input.steps = std::move(steps);
  return input;
}

// The order of the sources does not affect the order of the events, but the lines that count the
// calls left out follow it.
Timeline built(const std::vector<Source>& sources, const TimelineInput& input = fixture_input()) {
  std::vector<TimelineSource> logs;
  for (const Source& source : sources) {
    logs.push_back(
        {source.who, source.invocation, StraceLog::from_text(source.trace), source.faults, source.delays_ms});
  }
  // The logs are handed over for good: the builder reads them to their end, and each call of built
  // makes new ones.
  return build_timeline(input, std::move(logs));
}

// A send that writes the message to a temporary file through a descriptor (decorated by
// -yy) and renames it into the inbox.
const std::string SEND =
    "20 1000.001000 read(0<pipe:[1]>, \"RACE_TOKEN_a\\n\", 65536) = 13 <0.000010>\n"
    "20 1000.001100 brk(NULL) = 0x1 <0.000001>\n"
    "20 1000.001200 openat(AT_FDCWD</w>, \"/h/ag/tmp/m1.t\", O_WRONLY|O_CREAT|O_TRUNC, 0666) = 3</h/ag/tmp/m1.t> "
    "<0.000020>\n"
    "20 1000.001300 write(3</h/ag/tmp/m1.t>, \"RACE_TOKEN_a\", 12) = 12 <0.000010>\n"
    "20 1000.001400 close(3</h/ag/tmp/m1.t>) = 0 <0.000005>\n"
    "20 1000.001500 rename(\"/h/ag/tmp/m1.t\", \"/h/ag/inbox/m1.msg\") = 0 <0.000030>\n"
    "20 1000.001600 exit_group(0) = ?\n"
    "20 1000.001700 +++ exited with 0 +++\n";

// A listener traced without -yy: its descriptors are followed from the opens that returned
// them. It claims the message, reads it, prints it (the delivery) and polls a stop file.
const std::string LISTENER =
    "10 1000.000500 openat(AT_FDCWD, \"/h/ag/inbox\", O_RDONLY|O_DIRECTORY) = 3 <0.000010>\n"
    "10 1000.000600 getdents64(3, 0x1 /* 2 entries */, 32768) = 48 <0.000010>\n"
    "10 1000.000700 close(3) = 0 <0.000010>\n"
    "10 1000.002000 rename(\"/h/ag/inbox/m1.msg\", \"/h/ag/claimed/m1.msg.c1\") = 0 <0.000020>\n"
    "10 1000.002100 openat(AT_FDCWD, \"/h/ag/claimed/m1.msg.c1\", O_RDONLY) = 4 <0.000010>\n"
    "10 1000.002150 fstat(4, {st_mode=S_IFREG|0644, st_size=12, ...}) = 0 <0.000005>\n"
    "10 1000.002200 read(4, \"RACE_TOKEN_a\", 65536) = 12 <0.000010>\n"
    "10 1000.002250 close(4) = 0 <0.000005>\n"
    "10 1000.002300 write(1, \"RACE_TOKEN_a\\n\", 13) = 13 <0.000010>\n"
    "10 1000.002400 unlink(\"/h/ag/claimed/m1.msg.c1\") = 0 <0.000010>\n"
    "10 1000.003000 newfstatat(AT_FDCWD, \"/h/ag/listeners/l.stop\", 0x1, 0) = -1 ENOENT (No such file or directory) "
    "<0.000010>\n"
    "10 1000.003100 clock_nanosleep(CLOCK_REALTIME, 0, {tv_sec=0, tv_nsec=500000}, NULL) = 0 <0.000500>\n"
    "10 1000.003700 newfstatat(AT_FDCWD, \"/h/ag/listeners/l.stop\", 0x1, 0) = -1 ENOENT (No such file or directory) "
    "<0.000010>\n"
    "10 1000.003800 clock_nanosleep(CLOCK_REALTIME, 0, {tv_sec=0, tv_nsec=500000}, NULL) = 0 <0.000500>\n"
    "10 1000.004400 newfstatat(AT_FDCWD, \"/h/ag/listeners/l.stop\", 0x1, 0) = -1 ENOENT (No such file or directory) "
    "<0.000010>\n"
    "10 1000.004500 openat(AT_FDCWD, \"/etc/morv.conf\", O_RDONLY) = -1 ENOENT (No such file or directory) "
    "<0.000010>\n";

// A hook check that comes second: its claim finds the message gone.
const std::string HOOK_CHECK =
    "30 1000.002010 rename(\"/h/ag/inbox/m1.msg\", \"/h/ag/claimed/m1.msg.c2\") = -1 ENOENT (No such file or "
    "directory) <0.000020>\n"
    "30 1000.002500 write(1, \"\", 0) = 0 <0.000002>\n"
    "30 1000.002600 +++ exited with 0 +++\n";

// The only link between the processes is the file's name. The token enters tmp/m1.t, the send
// renames that to inbox/m1.msg, and the listener renames it again to claimed/m1.msg.c1. Its later
// open of that name returns 4, so the fstat, read and close of 4 belong to the message although
// their lines name no path.
TEST(Timeline, FollowsTheMessageThroughRenamesAndDescriptorsAcrossProcesses) {
  // The sources are listed out of time order on purpose of the merge: the send's first row, at
  // 1.010, must still come before the listener's, at 2.020.
  const Timeline timeline = built({{"listener", ProductInvocation::listener, LISTENER},
                                   {"send 1", ProductInvocation::send, SEND},
                                   {"hook check 1", ProductInvocation::hook_check, HOOK_CHECK}},
                                  fixture_input({{"listener started", 0.0}, {"send 1 started", 0.9}}));
  // A call begun at 1000.001000 that took 10 µs stands at 1.010. The three looks at l.stop make
  // one row, the last of them ending at 4.410, and the two repeats are not counted as left out.
  // The listener's 6 are the open, listing and close of the inbox, two sleeps, and the failed open
  // in /etc. Columns are as wide as their longest entry, so one longer call moves the marks of all
  // rows.
  EXPECT_EQ(render_timeline(timeline),
            "    0.000  harness          listener started\n"
            "    0.900  harness          send 1 started\n"
            "    1.010  send 1 20        read(0, \"RACE_TOKEN_a\\n\", 65536) = 13\n"
            "    1.220  send 1 20        openat(AT_FDCWD, \"tmp/m1.t\", O_WRONLY|O_CREAT|O_TRUNC, 0666) = 3<tmp/m1.t>\n"
            "    1.310  send 1 20        write(3<tmp/m1.t>, \"RACE_TOKEN_a\", 12) = 12\n"
            "    1.405  send 1 20        close(3<tmp/m1.t>) = 0\n"
            "    1.530  send 1 20        rename(\"tmp/m1.t\", \"inbox/m1.msg\") = 0\n"
            "    1.700  send 1 20        exited with 0\n"
            "    2.020  listener 10      rename(\"inbox/m1.msg\", \"claimed/m1.msg.c1\") = 0\n"
            "    2.030  hook check 1 30  rename(\"inbox/m1.msg\", \"claimed/m1.msg.c2\") = -1 ENOENT (No such file or "
            "directory)\n"
            "    2.110  listener 10      openat(AT_FDCWD, \"claimed/m1.msg.c1\", O_RDONLY) = 4\n"
            "    2.155  listener 10      fstat(4, {st_mode=S_IFREG|0644, st_size=12, ...}) = 0\n"
            "    2.210  listener 10      read(4, \"RACE_TOKEN_a\", 65536) = 12\n"
            "    2.255  listener 10      close(4) = 0\n"
            "    2.310  listener 10      write(1, \"RACE_TOKEN_a\\n\", 13) = 13                                        "
            "                "
            "delivery 1: stream\n"
            "    2.410  listener 10      unlink(\"claimed/m1.msg.c1\") = 0\n"
            "    2.600  hook check 1 30  exited with 0\n"
            "    3.010  listener 10      newfstatat(AT_FDCWD, \"listeners/l.stop\", 0x1, 0) = -1 ENOENT (No such file "
            "or directory)   repeated 2 more times, the last at 4.410\n"
            "listener 10: 6 calls left out\n"
            "send 1 20: 2 calls left out\n"
            "hook check 1 30: 1 call left out\n");
}

// strace logs a call's return once it runs again, late on a busy machine, and the sources are
// merged by those returns: a send's rename into the inbox, split by another of its threads,
// can end after the listener's claim of that name. The claim is kept all the same; a rename
// of the name that took effect before the send's began is not the message's.
TEST(Timeline, AClaimLoggedBeforeTheReturnOfTheRenameThatMadeItsNameTheMessagesIsKept) {
  std::string send = SEND;
  const std::string rename = "20 1000.001500 rename(\"/h/ag/tmp/m1.t\", \"/h/ag/inbox/m1.msg\") = 0 <0.000030>\n";
  // Guards the replacement below: if SEND is edited and this line no longer matches, the test
  // stops here with a clear failure.
  ASSERT_NE(send.find(rename), std::string::npos);
  // The rename now lasts from 1.500 to 2.050, so the listener's claim, which returns at 2.020,
  // falls inside it. The hook check's failed claim, at 2.030, does too.
  send.replace(send.find(rename), rename.size(),
               "20 1000.001500 rename(\"/h/ag/tmp/m1.t\", \"/h/ag/inbox/m1.msg\" <unfinished ...>\n"
               "21 1000.001510 futex(0x1, FUTEX_WAKE_PRIVATE, 1) = 0 <0.000005>\n"
               "20 1000.002050 <... rename resumed>) = 0 <0.000550>\n");
  // This rename of the same name returns at 0.820, before the send's begins at 1.500, so it must
  // have moved some other file.
  const std::string listener =
      "10 1000.000800 rename(\"/h/ag/inbox/m1.msg\", \"/h/ag/old/m1.msg\") = 0 <0.000020>\n" + LISTENER;
  const Timeline timeline = built({{"listener", ProductInvocation::listener, listener},
                                   {"send 1", ProductInvocation::send, send},
                                   {"hook check 1", ProductInvocation::hook_check, HOOK_CHECK}});
  const std::string shown = render_timeline(timeline);
  // Rows are rendered in order, so a position in the text can stand for a time in the comparisons
  // below.
  const auto at = [&](const std::string& line) { return shown.find(line); };
  const std::size_t entered = at("    1.500  send 1 20        rename(\"tmp/m1.t\", \"inbox/m1.msg\")");
  const std::size_t claim = at("    2.020  listener 10      rename(\"inbox/m1.msg\", \"claimed/m1.msg.c1\") = 0\n");
  // The arguments were shown on the entry row; the return row has only an ellipsis for them.
  const std::size_t returned = at("    2.050  send 1 20        rename(…) = 0");
  const std::size_t printed = at("delivery 1: stream");
  // These must come before the comparisons: npos is the largest value of its type, so a missing
  // row could otherwise pass as one that comes later.
  ASSERT_NE(entered, std::string::npos) << shown;
  ASSERT_NE(claim, std::string::npos) << shown;
  ASSERT_NE(returned, std::string::npos) << shown;
  ASSERT_NE(printed, std::string::npos) << shown;
  EXPECT_LT(entered, claim) << shown;
  EXPECT_LT(claim, returned) << shown;
  EXPECT_LT(returned, printed) << shown;
  EXPECT_EQ(at("old/m1.msg"), std::string::npos) << shown;
  // The 6 calls of the plain LISTENER trace and the early rename into old/.
  EXPECT_NE(at("listener 10: 7 calls left out\n"), std::string::npos) << shown;
}

TEST(Timeline, DeliveriesAreCountedInTimeOrderAcrossTheStreamAndTheHookChecks) {
  // The hook check is listed first, but its write returns at 2.010 and the listener's at 1.010, so
  // the listener's is delivery 1. Tokens are counted, not writes: the hook check's single write
  // holds two and makes deliveries 2 and 3.
  const Timeline timeline = built({
      {"hook check 1", ProductInvocation::hook_check,
       "30 1000.002000 write(1</dev/pts/1>, \"RACE_TOKEN_a\\nRACE_TOKEN_a\\n\", 26) = 26 <0.000010>\n"},
      {"listener", ProductInvocation::listener,
       "10 1000.001000 write(1<pipe:[7]>, \"RACE_TOKEN_a\\n\", 13) = 13 <0.000010>\n"},
      // The token written to descriptor 1 of a send is no delivery.
      {"send 1", ProductInvocation::send, "20 1000.000500 write(1, \"RACE_TOKEN_a\\n\", 13) = 13 <0.000010>\n"},
      // Nor is a write that a kill cut short, or one that failed.
      {"hook check 2", ProductInvocation::hook_check,
       "40 1000.003000 write(1, \"RACE_TOKEN_a\\n\", 13) = ?\n"
       "41 1000.003100 write(1, \"RACE_TOKEN_a\\n\", 13) = -1 EPIPE (Broken pipe) <0.000010>\n"},
  });
  std::vector<std::string> marks;
  for (const TimelineEvent& event : timeline.events) marks.push_back(event.who + ": " + event.mark);
  // An empty mark means that the call has its row but is no delivery. The write cut short and the
  // failed one are both expected here as rows, which shows that they were not simply dropped.
  EXPECT_EQ(marks, (std::vector<std::string>{"send 1: ", "listener: delivery 1: stream",
                                             "hook check 1: deliveries 2, 3: hook check 1", "hook check 2: ",
                                             "hook check 2: "}));
}

TEST(Timeline, MarksWhereAFaultStruckAndShowsAHeldCallsEntryAndReturn) {
  struct Case {
    const char* name;
    std::string trace;
    std::vector<Fault> faults;
    // The delay used in this trial. The fault of the first case allows 0 to 30 ms; the mark names
    // the 24 given here, while the 24.100 on the return row is what strace measured.
    std::vector<unsigned> delays_ms;
    std::string shown;
  };
  // For the delay on return, the call ends at 2.100 and the process's next line is at 32.100, so
  // the 30 ms between them are the hold, and the call keeps a single row. A killed call has no
  // duration and is placed at its start, 2.000. The split read took only 0.100 ms and still gets
  // two rows, since other processes' rows may fall between its halves.
  const Case cases[] = {
      {"a delay on entry, named by its fault: entry and return apart",
       "10 1000.002000 rename(\"/h/ag/inbox/m1.msg\", \"/h/ag/claimed/m1.msg.c1\") = 0 (DELAYED) <0.024100>\n",
       {parse_fault("listener:rename:delay=0..30")},
       {24},
       "    2.000  listener 10  rename(\"inbox/m1.msg\", \"claimed/m1.msg.c1\")   entered; delayed 24 ms\n"
       "   26.100  listener 10  rename(…) = 0                                 returned after 24.100 ms\n"},
      {"a delay on return, read off the trace",
       "10 1000.002000 rename(\"/h/ag/inbox/m1.msg\", \"/h/ag/claimed/m1.msg.c1\") = 0 (DELAYED) <0.000100>\n"
       "10 1000.032100 getpid() = 10 <0.000001>\n",
       {},
       {},
       "    2.100  listener 10  rename(\"inbox/m1.msg\", \"claimed/m1.msg.c1\") = 0   delayed 30 ms on return\n"
       "listener 10: 1 call left out\n"},
      {"an injected error",
       "10 1000.002000 rename(\"/h/ag/inbox/m1.msg\", \"/h/ag/claimed/m1.msg.c1\") = -1 EXDEV (Invalid cross-device "
       "link) (INJECTED) <0.000005>\n",
       {},
       {},
       "    2.005  listener 10  rename(\"inbox/m1.msg\", \"claimed/m1.msg.c1\") = -1 EXDEV (Invalid cross-device link) "
       "  "
       "error injected\n"},
      {"a kill as the call was entered, and the process's end",
       "10 1000.002000 rename(\"/h/ag/inbox/m1.msg\", \"/h/ag/claimed/m1.msg.c1\") = ?\n"
       "10 1000.002300 +++ killed by SIGKILL +++\n",
       {},
       {},
       "    2.000  listener 10  rename(\"inbox/m1.msg\", \"claimed/m1.msg.c1\") = ?   killed here\n"
       "    2.300  listener 10  killed by SIGKILL\n"},
      {"a call that strace split shows both halves however short",
       "10 1000.002000 read(0,  <unfinished ...>\n"
       "11 1000.002010 getpid() = 11 <0.000001>\n"
       "10 1000.002100 <... read resumed>\"RACE_TOKEN_a\", 12) = 12 <0.000100>\n",
       {},
       {},
       "    2.000  listener 10  read(0, \"RACE_TOKEN_a\", 12)   entered\n"
       "    2.100  listener 10  read(…) = 12                  returned after 0.100 ms\n"
       "listener 11: 1 call left out\n"},
  };
  for (const Case& c : cases) {
    const Timeline timeline = built({{"listener", ProductInvocation::listener, c.trace, c.faults, c.delays_ms}});
    // The whole text is compared, so spacing and the counts of calls left out are checked along
    // with the mark.
    EXPECT_EQ(render_timeline(timeline), c.shown) << c.name;
  }
}

TEST(Timeline, AStartupOfHundredsOfUnrelatedCallsIsLeftOutAndCounted) {
  std::string trace;
  for (int i = 0; i < 300; ++i) {
    // Counting from 100000 keeps the fraction at six digits without padding: i = 7 gives
    // 1000.100007. The last, 100299, is still before the lines added below.
    trace += "10 1000." + std::to_string(100000 + i) +
             " mmap(NULL, 8192, PROT_READ|PROT_WRITE, MAP_PRIVATE, -1, 0) = " + "0x7f00 <0.000002>\n";
  }
  // A failure outside the home earns no row, unlike the failed looks at l.stop, which lies under
  // it.
  trace += "10 1000.200000 openat(AT_FDCWD, \"/lib/x.so\", O_RDONLY|O_CLOEXEC) = -1 ENOENT (No such file) <0.000002>\n";
  trace += "10 1000.300000 +++ exited with 0 +++\n";
  const Timeline timeline = built({{"listener", ProductInvocation::listener, trace}});
  // 300 mappings and the failed open make 301. The end of the process has a row and is not counted
  // as a call.
  EXPECT_EQ(render_timeline(timeline),
            "  300.000  listener 10  exited with 0\n"
            "listener 10: 301 calls left out\n");
}

// However long the trial: past its bound the timeline counts its events instead of keeping them.
TEST(Timeline, KeepsAtMostItsBoundOfEventsAndCountsTheRest) {
  std::string trace;
  // Seven past the bound, so that the number dropped is known whatever the bound is.
  const std::size_t calls = TIMELINE_MAX_EVENTS + 7;
  for (std::size_t i = 0; i < calls; ++i) {
    // Each failure on a path of its own, so that none is a repeat of the one before.
    trace += "10 1000.100000 unlink(\"/h/ag/gone" + std::to_string(i) +
             "\") = -1 ENOENT (No such file or directory) <0.000001>\n";
  }
  // No token occurs in this trace: failing on a path under the home is enough to give each unlink
  // a row.
  const Timeline timeline = built({{"listener", ProductInvocation::listener, trace}});
  EXPECT_EQ(timeline.events.size(), TIMELINE_MAX_EVENTS);
  // Each call past the bound is still counted, one by one.
  EXPECT_EQ(timeline.events_dropped, 7u);
  // The note comes at the very end of the text, so a reader sees that the rows above are not
  // everything.
  EXPECT_TRUE(render_timeline(timeline).ends_with("7 more events not kept: the timeline keeps " +
                                                  std::to_string(TIMELINE_MAX_EVENTS) + "\n"));
}

TEST(Timeline, LongDataIsShownAroundItsTokenAndPathsOutsideTheHomeAsTheyAre) {
  // With 300 characters on each side of the 12 of the token, the write is 612 bytes long, and the
  // token lies far beyond the first 48 characters that plain data would keep.
  const std::string filler(300, 'x');
  const Timeline timeline = built(
      {{"listener", ProductInvocation::listener,
        "10 1000.001000 write(1</dev/null>, \"" + filler + "RACE_TOKEN_a" + filler + "\", 612) = 612 <0.000010>\n" +
            "10 1000.002000 openat(AT_FDCWD</w>, \"/elsewhere/RACE_TOKEN_a\", O_RDONLY) = 3</elsewhere/RACE_TOKEN_a> "
            "<0.000010>\n"}});
  // The second call is kept for the token in its path, although that path is outside the home.
  ASSERT_EQ(timeline.events.size(), 2u);
  // The cut leaves 48 characters in view, the token's 12 and 18 on each side, with an ellipsis at
  // both ends.
  EXPECT_EQ(timeline.events[0].args, "1, \"…xxxxxxxxxxxxxxxxxxRACE_TOKEN_axxxxxxxxxxxxxxxxxx…\", 612");
  EXPECT_EQ(timeline.events[1].args, "AT_FDCWD, \"/elsewhere/RACE_TOKEN_a\", O_RDONLY");
  // The path that strace attached to the returned descriptor is dropped outside the home; under
  // it, as in 3<tmp/m1.t>, it stays.
  EXPECT_EQ(timeline.events[1].result, "= 3");
}

TEST(Timeline, GoesToJsonAndBack) {
  const Timeline timeline =
      built({{"listener", ProductInvocation::listener, LISTENER}, {"send 1", ProductInvocation::send, SEND}},
            fixture_input({{"listener started", 0.0}}));
  const nlohmann::ordered_json json = timeline_to_json(timeline);
  // A harness step belongs to no traced process, so its pid is written as null.
  EXPECT_TRUE(json["events"][0]["pid"].is_null());
  // The listener is the first source, but its earlier calls are left out, so the send's read at
  // 1.010 is the first row after the step.
  EXPECT_EQ(json["events"][1]["who"], "send 1");
  // Going through text, not just the JSON object, also proves that the times survive being written
  // as decimals and read again.
  EXPECT_EQ(timeline_from_json(nlohmann::ordered_json::parse(json.dump())), timeline);

  // Each text is valid JSON, so the refusal has to come from timeline_from_json: for missing keys,
  // for a time that is a word, and for events given as an object. That object is empty, so merely
  // looping over it would pass unnoticed.
  for (const char* bad : {R"({})", R"({"events": [{"time_ms": "soon"}], "left_out": [], "events_dropped": 0})",
                          R"({"events": {}, "left_out": [], "events_dropped": 0})"}) {
    // The JSON library's own exceptions do not derive from std::runtime_error, so a type error
    // must be turned into one before it reaches the caller.
    EXPECT_THROW(timeline_from_json(nlohmann::ordered_json::parse(bad)), std::runtime_error) << bad;
  }
}

}  // namespace
}  // namespace skorrel::explore
