// The send, hook-check and stop commands, run through the built executable.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "morv/deliver_then_claim.h"
#include "morv/file_util.h"
#include "morv/info_file.h"
#include "morv/shared_temp_send.h"
#include "morv/store.h"
#include "unittests/support/morv_home.h"
#include "test_text.h"

namespace morv {
namespace {

namespace fs = std::filesystem;
using skorrel::testing::contains;
using skorrel::testing::EnvPairs;
using skorrel::testing::eventually;
using skorrel::testing::ListenerProcess;
using skorrel::testing::MorvHome;
using skorrel::testing::occurrences;
using skorrel::testing::payload_for;
using skorrel::testing::RunResult;

// The session the fixture announces for "agent". A hook check in these tests delivers the agent's
// messages only when its environment or payload names this one.
constexpr const char* SESSION = "0123456789abcdef0123456789abcdef";

// The first line feed must also be the last character: "morv: a\nb\n" has its first at index 7 and
// its last at 9, so it fails. A text without a line feed fails too, as find then gives npos.
bool one_line(const std::string& text) {
  return text.size() > 6 && text.rfind("morv: ", 0) == 0 && text.find('\n') == text.size() - 1;
}

// A home with agent "agent" set up as a listener would leave it, but no listener running.
class CommandsTest : public ::testing::Test {
 protected:
  CommandsTest() : store_(home_.kesh(), "agent") {
    // The info file is written into a store that exists by then. It is part of what makes the
    // agent known: once it is removed, a send to "agent" exits 1.
    store_.create();
    write_info(store_, SESSION, Fault::none);
  }

  RunResult hook(const std::string& payload, const EnvPairs& extra = {}) const {
    return home_.run({"hook-check"}, payload, extra);
  }

  // Must stay declared before store_, which is built from home_.kesh(); members are initialised in
  // the order of their declaration.
  MorvHome home_;
  AgentStore store_;
};

// At most one line feed goes, and only at the very end: "two\n\n" is published as "two\n", "\n" as
// an empty body, and the one inside "in\nside" stays.
TEST_F(CommandsTest, SendPublishesTheBodyLessOneLineFeed) {
  for (const char* input : {"plain\n", "no line end", "two\n\n", "in\nside\n", "\n"}) {
    const RunResult sent = home_.run({"send", "agent", "racesender"}, input);
    EXPECT_EQ(sent.status, 0) << sent.err;
    EXPECT_EQ(sent.out, "");
  }
  std::vector<std::string> bodies;
  // The expected list is in the order of the sends, so the comparison also holds pending() to that
  // order.
  for (const std::string& name : store_.pending()) bodies.push_back(*store_.peek(name));
  EXPECT_EQ(bodies, (std::vector<std::string>{"plain", "no line end", "two\n", "in\nside", ""}));
}

TEST_F(CommandsTest, LargeBodyTravelsWhole) {
  // 20 << 20 is 20971520 bytes, far more than a pipe holds at once, so both commands have to read
  // and write in several steps. The differing last byte makes a lost or misplaced end visible.
  std::string body(20u << 20, 'x');
  body.back() = 'y';
  EXPECT_EQ(home_.run({"send", "agent", "racesender"}, body + "\n").status, 0);
  const RunResult hooked = hook(payload_for(SESSION));
  EXPECT_EQ(hooked.status, 0) << hooked.err;
  // Compared inside EXPECT_TRUE so that a failure reports the size and does not print two strings
  // of 20 MiB.
  EXPECT_TRUE(hooked.out == body + "\n") << "got " << hooked.out.size() << " bytes";
}

TEST_F(CommandsTest, SendRefusesWithOneLineAndAStatus) {
  struct Case {
    std::vector<std::string> args;
    EnvPairs env;
    int code;
  };
  // A well-formed name that no agent has gives 1. Names with a slash, an empty KESH_HOME and an
  // unknown fault give 2.
  const std::vector<Case> cases{
      {{"send", "nobody", "racesender"}, {}, 1},
      {{"send", "../agent", "racesender"}, {}, 2},
      {{"send", "agent", "bad/sender"}, {}, 2},
      {{"send", "agent", "racesender"}, {{"KESH_HOME", ""}}, 2},
      {{"send", "agent", "racesender"}, {{"MORV_FAULT", "bogus"}}, 2},
  };
  for (const Case& c : cases) {
    const RunResult sent = home_.run(c.args, "body\n", c.env);
    EXPECT_EQ(sent.status, c.code) << c.args[1] << " " << sent.err;
    // Only status 1 is held to a single line; with status 2 it is enough that the prefix appears.
    EXPECT_TRUE(c.code != 1 || one_line(sent.err)) << sent.err;
    EXPECT_TRUE(contains(sent.err, "morv: ")) << sent.err;
  }
  // The store's directories remain, but without the info file the send is refused, and it must not
  // leave a message behind.
  fs::remove(store_.info_file());
  EXPECT_EQ(home_.run({"send", "agent", "racesender"}, "body\n").status, 1);
  EXPECT_TRUE(store_.pending().empty());
}

TEST_F(CommandsTest, SendFaults) {
  const RunResult refused =
      home_.run({"send", "agent", "racesender"}, "body\n", {{"MORV_FAULT", "send_fails"}});
  // Status 3 sets the injected refusal apart from the 1 and 2 of the ordinary refusals.
  EXPECT_EQ(refused.status, 3);
  EXPECT_EQ(refused.err, "morv: send refused: disk on fire\n");

  const RunResult dropped =
      home_.run({"send", "agent", "racesender"}, "body\n", {{"MORV_FAULT", "neither"}});
  // The loss is silent: the sender is told that all went well, yet no message is pending.
  EXPECT_EQ(dropped.status, 0);
  EXPECT_TRUE(store_.pending().empty());
}

TEST_F(CommandsTest, HookCheckDeliversOnceForTheSessionFromEnvironmentOrPayload) {
  store_.publish("one");
  // The payload names a wrong session and the environment the right one. Delivery shows that the
  // environment takes precedence.
  RunResult hooked = hook(payload_for("wrong"), {{"MORV_SESSION_ID", SESSION}});
  EXPECT_EQ(hooked.status, 0);
  EXPECT_EQ(hooked.out, "one\n");

  store_.publish("two");
  store_.publish("three");
  hooked = hook(payload_for(SESSION));
  EXPECT_EQ(hooked.status, 0);
  EXPECT_EQ(hooked.out, "two\nthree\n");
  // The check before claimed both messages, so a repeat with the same session prints nothing.
  EXPECT_EQ(hook(payload_for(SESSION)).out, "");
}

// `name` becomes part of the test's name, so it must be unique in the table and hold only letters,
// digits and underscores.
struct HookCase {
  const char* name;
  std::string payload;
  EnvPairs env;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of the
// bytes of the struct.
void PrintTo(const HookCase& c, std::ostream* os) { *os << c.name; }

class HookCheckAlwaysZeroTest : public CommandsTest,
                                public ::testing::WithParamInterface<HookCase> {};

TEST_P(HookCheckAlwaysZeroTest, ReportsOnStandardErrorAndDeliversNothing) {
  // With a message waiting, empty output means that it was withheld, not that there was nothing to
  // deliver. It must still be pending at the end, so a bad call costs no message.
  store_.publish("waiting");
  const RunResult hooked = hook(GetParam().payload, GetParam().env);
  EXPECT_EQ(hooked.status, 0);
  EXPECT_EQ(hooked.out, "");
  EXPECT_TRUE(contains(hooked.err, "morv: ")) << hooked.err;
  EXPECT_EQ(store_.pending().size(), 1u);
}

// "unknown_env_session" is the reverse of the precedence test above: the payload is right, but the
// wrong session in the environment wins and nothing is delivered.
INSTANTIATE_TEST_SUITE_P(
    Table, HookCheckAlwaysZeroTest,
    ::testing::Values(
        HookCase{"not_json", "not json", {}}, HookCase{"empty_payload", "", {}},
        HookCase{"number_session", R"({"session_id":42})", {}}, HookCase{"array", "[]", {}},
        HookCase{"unknown_session", payload_for("feedface"), {}},
        HookCase{"unknown_env_session", payload_for(SESSION), {{"MORV_SESSION_ID", "feedface"}}},
        HookCase{"no_store", payload_for(SESSION), {{"KESH_HOME", "no_such_kesh_home"}}},
        HookCase{"no_kesh_home", payload_for(SESSION), {{"KESH_HOME", ""}}},
        HookCase{"unknown_fault", payload_for(SESSION), {{"MORV_FAULT", "bogus"}}}),
    [](const ::testing::TestParamInfo<HookCase>& info) { return std::string(info.param.name); });

TEST_F(CommandsTest, SharedTmpSendsThroughOneFixedTemporaryFile) {
  const EnvPairs shared{{"MORV_FAULT", "shared_tmp"}};
  // Alone, a send is delivered as usual and leaves nothing behind.
  EXPECT_EQ(home_.run({"send", "agent", "racesender"}, "alone\n", shared).status, 0);
  EXPECT_TRUE(fs::is_empty(store_.temp_dir()));
  EXPECT_EQ(hook(payload_for(SESSION)).out, "alone\n");

  // Something in the way of that one name stops every send under the fault, and no sound one.
  fs::create_directory(shared_temp_file(store_));
  // A directory now stands at the path of the temporary file, so the file cannot be written. The
  // send must fail with one line that names it, while a send without the fault does not touch that
  // path.
  const RunResult blocked = home_.run({"send", "agent", "racesender"}, "blocked\n", shared);
  EXPECT_EQ(blocked.status, 1);
  EXPECT_TRUE(one_line(blocked.err) && contains(blocked.err, "send.tmp")) << blocked.err;
  EXPECT_EQ(home_.run({"send", "agent", "racesender"}, "sound\n").status, 0);
  EXPECT_EQ(hook(payload_for(SESSION)).out, "sound\n");
}

TEST_F(CommandsTest, HookFirstOnlyPrintsTheOldestAndDropsTheRest) {
  const EnvPairs first_only{{"MORV_FAULT", "hook_first_only"}};
  store_.publish("only");
  // With a single message the fault does not show: the result is that of a sound hook check.
  EXPECT_EQ(hook(payload_for(SESSION), first_only).out, "only\n");

  for (const char* body : {"one", "two", "three"}) store_.publish(body);
  const RunResult hooked = hook(payload_for(SESSION), first_only);
  EXPECT_EQ(hooked.status, 0);
  EXPECT_EQ(hooked.out, "one\n");
  // Nothing on standard error and status 0: "two" and "three" vanish without a report, and neither
  // pending nor claimed/ holds them afterwards.
  EXPECT_EQ(hooked.err, "");
  EXPECT_TRUE(store_.pending().empty());
  EXPECT_TRUE(fs::is_empty(store_.claimed_dir()));
}

TEST_F(CommandsTest, HookCheckFaults) {
  // This one message passes through all the runs below, so their order matters. hook_exit1 leaves
  // it pending, "both" prints it and leaves it too, hook_twice prints it twice and claims it, and
  // the last check finds nothing.
  store_.publish("m");
  const RunResult failed = hook(payload_for(SESSION), {{"MORV_FAULT", "hook_exit1"}});
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.out, "");
  EXPECT_EQ(hook(payload_for(SESSION), {{"MORV_FAULT", "both"}}).out, "m\n");
  EXPECT_EQ(hook(payload_for(SESSION), {{"MORV_FAULT", "hook_twice"}}).out, "m\nm\n");
  EXPECT_EQ(hook(payload_for(SESSION)).out, "");
}

TEST_F(CommandsTest, HookCheckUnderTimingFaults) {
  // hook_early: a message younger than the window is printed and stays for the listener.
  store_.publish("young");
  // A window of 60000 ms keeps the message younger than the window even on a slow machine.
  RunResult hooked = hook(payload_for(SESSION), {{"MORV_FAULT", "hook_early:60000"}});
  EXPECT_EQ(hooked.out, "young\n");
  EXPECT_EQ(store_.pending().size(), 1u);
  // Older than a window of 0: claimed as usual.
  hooked = hook(payload_for(SESSION), {{"MORV_FAULT", "hook_early:0"}});
  // This is the same message the early check printed, so it has now been delivered twice.
  EXPECT_EQ(hooked.out, "young\n");
  EXPECT_TRUE(store_.pending().empty());

  // drop_race: a claim some listener holds goes, unprinted; pending messages are delivered.
  { std::ofstream(store_.claimed_dir() / "00000000000000000001_held.msg.listener") << "held"; }
  store_.publish("pending");
  hooked = hook(payload_for(SESSION), {{"MORV_FAULT", "drop_race:30"}});
  EXPECT_EQ(hooked.out, "pending\n");
  EXPECT_TRUE(fs::is_empty(store_.claimed_dir()));
}

TEST_F(CommandsTest, HookPrintThenClaimPrintsBeforeItClaims) {
  store_.publish("m");
  // Without claimed/ every claim fails as one does whose message the listener took first:
  // only a hook check that prints before it claims prints the message.
  fs::remove(store_.claimed_dir());
  // print_then_claim is expected to change nothing for a hook check, so its row equals the one
  // without a fault; only hook_print_then_claim prints.
  for (const auto& [fault, out] : {std::pair{"", ""}, std::pair{"print_then_claim", ""},
                                   std::pair{"hook_print_then_claim", "m\n"}}) {
    const RunResult hooked = hook(payload_for(SESSION), {{"MORV_FAULT", fault}});
    // A claim that fails is an ordinary outcome of the race, so it gives neither an error status
    // nor a line on standard error.
    EXPECT_EQ(hooked.status, 0) << fault;
    EXPECT_EQ(hooked.out, out) << fault;
    EXPECT_EQ(hooked.err, "") << fault;
  }
  // Three runs, one of which printed the message, have left it pending. create() then puts
  // claimed/ back without harming it, and the next check can claim it.
  EXPECT_EQ(store_.pending().size(), 1u);
  store_.create();
  EXPECT_EQ(hook(payload_for(SESSION), {{"MORV_FAULT", "hook_print_then_claim"}}).out, "m\n");
  EXPECT_TRUE(store_.pending().empty());
  EXPECT_TRUE(fs::is_empty(store_.claimed_dir()));
}

TEST_F(CommandsTest, GuardedHookCheckPassesOverAMessageWhoseBusyMarkIsThere) {
  const std::string marked = store_.publish("marked");
  store_.publish("unmarked");
  // The mark counts by being there; the file is empty.
  write_file(busy_mark(store_, marked), "");
  const EnvPairs guarded{{"MORV_FAULT", "guarded_print_then_claim"}};
  RunResult hooked = hook(payload_for(SESSION), guarded);
  EXPECT_EQ(hooked.out, "unmarked\n");
  EXPECT_EQ(hooked.err, "");
  // The marked message is the older of the two. It is passed over without holding up the one
  // behind it, and stays pending.
  EXPECT_EQ(store_.pending(), std::vector<std::string>{marked});
  // Unmarked, it is claimed and delivered as by the sound hook check.
  fs::remove(busy_mark(store_, marked));
  hooked = hook(payload_for(SESSION), guarded);
  EXPECT_EQ(hooked.out, "marked\n");
  EXPECT_TRUE(store_.pending().empty());
  EXPECT_TRUE(fs::is_empty(store_.claimed_dir()));
}

TEST_F(CommandsTest, ClaimLateListenerLeavesWhatItPrintedForTheHookCheckInsideItsWindow) {
  ListenerProcess listener(home_, "agent", {{"MORV_FAULT", "claim_late:60000"}});
  // The listener announces a session of its own.
  std::optional<std::string> session;
  // The fixture's info file already gives a session, so waiting for just any session would end at
  // once with SESSION. The hook check would then name a session the listener has replaced.
  ASSERT_TRUE(eventually([&] {
    session = home_.session("agent");
    return session && *session != SESSION;
  }));
  store_.publish("late");
  // The print must be seen before the hook check starts. The window of 60000 ms then leaves the
  // message unclaimed long enough for the hook check to deliver it a second time.
  ASSERT_TRUE(listener.wait_for_out([](const std::string& out) { return out == "late\n"; })) << listener.out();
  EXPECT_EQ(hook(payload_for(*session)).out, "late\n");
}

TEST_F(CommandsTest, ClaimLateListenerRemovesTheMessageOnceItsWindowHasPassed) {
  ListenerProcess listener(home_, "agent", {{"MORV_FAULT", "claim_late:20"}});
  store_.publish("late");
  // No hook check runs in this test, so an empty pending list means that the listener itself
  // removed the message.
  ASSERT_TRUE(eventually([&] { return store_.pending().empty(); }));
  EXPECT_EQ(listener.out(), "late\n");
}

TEST_F(CommandsTest, RoughEdges) {
  const RunResult sender = home_.run({"send", "agent", ""}, "body\n");
  EXPECT_EQ(sender.status, 2);
  EXPECT_EQ(sender.err, "morv: bad sender name '': the name is empty\n");

  // The fault needs its time, as in "claim_late:20". Without one it is refused like an unknown
  // fault, and the message must quote what was given and list the form with MS.
  const RunResult fault = home_.run({"send", "agent", "racesender"}, "body\n", {{"MORV_FAULT", "claim_late"}});
  EXPECT_EQ(fault.status, 2);
  EXPECT_TRUE(one_line(fault.err)) << fault.err;
  EXPECT_TRUE(contains(fault.err, "'claim_late'")) << fault.err;
  EXPECT_TRUE(contains(fault.err, " claim_late:MS ")) << fault.err;

  const RunResult version = home_.run({"--version"});
  EXPECT_EQ(version.status, 0);
  // Only the prefix is compared, so a new version number does not break the test.
  EXPECT_TRUE(version.out.starts_with("morv ")) << version.out;
  EXPECT_EQ(version.err, "");
}

TEST_F(CommandsTest, UsageErrorsExitTwo) {
  // The fixture's "agent" exists, so its lines fail for their arguments alone. An interval of 0
  // and one with a unit are refused, as are ".." and a name of 129 characters.
  const std::vector<std::vector<std::string>> command_lines{
      {},
      {"bogus"},
      {"poll", "agent"},
      {"poll", "agent", "watch"},
      {"poll", "agent", "listen", "--pulse-interval"},
      {"poll", "agent", "listen", "--pulse-interval", "0"},
      {"poll", "agent", "listen", "--pulse-interval", "10ms"},
      {"poll", "agent", "listen", "--verbose"},
      {"poll", "..", "listen", "--setup"},
      {"send", "agent"},
      {"send", "agent", "racesender", "extra"},
      {"stop"},
      {"stop", "agent", "extra"},
      {"stop", std::string(129, 'a')},
  };
  for (const auto& args : command_lines) {
    const RunResult result = home_.run(args);
    // front() must not be called on the empty command line, hence the test before it.
    EXPECT_EQ(result.status, 2) << (args.empty() ? "(none)" : args.front()) << " " << result.err;
    EXPECT_EQ(result.err.rfind("morv: ", 0), 0u) << result.err;
  }
}

TEST_F(CommandsTest, StopAnswersAtOnceWithoutListenerAndFailsForUnknownAgents) {
  EXPECT_EQ(home_.run({"stop", "agent"}).status, 0);
  const RunResult unknown = home_.run({"stop", "nobody"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_TRUE(one_line(unknown.err)) << unknown.err;
}

// The race the product is judged by: send, then at once the host's hook check, while the
// listener polls every 10 ms. Whichever path wins, each token arrives exactly once.
TEST(RaceTest, ListenerAndHookCheckDeliverEachMessageExactlyOnce) {
  MorvHome home;
  ListenerProcess listener(home, "racer");
  // The hook checks below need the listener's session, which is there only once it has announced
  // itself.
  ASSERT_TRUE(eventually([&] { return home.session("racer").has_value(); }));
  const std::string session = *home.session("racer");

  std::string hook_out;
  std::vector<std::string> tokens;
  for (int i = 0; i < 20; ++i) {
    // The "_end" keeps tokens from being found inside one another: without it, token 1 would also
    // be counted in tokens 10 to 19.
    tokens.push_back("RACE_TOKEN_" + std::to_string(i) + "_end");
    const RunResult sent = home.run({"send", "racer", "racesender"}, tokens.back() + "\n");
    ASSERT_EQ(sent.status, 0) << sent.err;
    const RunResult hooked =
        home.run({"hook-check"}, payload_for(session), {{"MORV_SESSION_ID", session}});
    ASSERT_EQ(hooked.status, 0) << hooked.err;
    hook_out += hooked.out;
  }
  // The last token may come out on either side, so both outputs are searched together. hook_out no
  // longer changes here, as the hook checks ran on this thread.
  ASSERT_TRUE(listener.wait_for_out(
      [&](const std::string& out) { return contains(out + hook_out, tokens.back()); }));
  EXPECT_EQ(home.run({"stop", "racer"}).status, 0);
  EXPECT_EQ(listener.wait_exit(), 0);

  // Read only after the listener has exited, when nothing more can be added to it.
  const std::string stream_out = listener.out();
  for (const std::string& token : tokens) {
    // A sum of 0 is a lost message and 2 a duplicate, whichever side printed it.
    EXPECT_EQ(occurrences(stream_out, token) + occurrences(hook_out, token), 1u)
        << token << "\nstream: " << stream_out << "\nhook: " << hook_out;
  }
}

TEST(RaceTest, ConcurrentHookChecksNeverDuplicateOrLoseMessages) {
  constexpr int MESSAGES = 100;
  constexpr int HOOK_THREADS = 2;
  MorvHome home;
  ListenerProcess listener(home, "busy");
  ASSERT_TRUE(eventually([&] { return home.session("busy").has_value(); }));
  const std::string session = *home.session("busy");

  // Read by the hook threads while this thread clears it, hence atomic.
  std::atomic<bool> sending{true};
  std::mutex mutex;
  std::string hook_out;
  std::string hook_error;  // the first hook check that could not be run
  std::vector<std::thread> hooks;
  for (int t = 0; t < HOOK_THREADS; ++t) {
    // The lambda refers to locals of the test, so the threads have to be joined before the
    // function returns by any path.
    hooks.emplace_back([&] {
      while (sending) {
        // An exception that left the thread's function would end the whole test program through
        // std::terminate.
        try {
          // Run outside the lock, so that the hook checks of the two threads can overlap; under
          // the lock they would take turns and not race.
          const RunResult hooked = home.run({"hook-check"}, payload_for(session));
          const std::lock_guard<std::mutex> lock(mutex);
          hook_out += hooked.out;
        } catch (const std::exception& error) {
          const std::lock_guard<std::mutex> lock(mutex);
          if (hook_error.empty()) hook_error = error.what();
          return;
        }
      }
    });
  }
  // A send that cannot be run ends the sending; the hook checks are joined either way.
  std::string send_error;
  try {
    for (int i = 0; i < MESSAGES; ++i) {
      // EXPECT and not ASSERT: a return from here would destroy threads that are still joinable,
      // which calls std::terminate.
      EXPECT_EQ(home.run({"send", "busy", "racesender"}, "msg-" + std::to_string(i) + ".\n").status, 0);
    }
  } catch (const std::exception& error) {
    send_error = error.what();
  }
  // Cleared before the joins, since the hook threads loop until they see it. The asserts on the
  // two errors may return early and therefore come after the joins.
  sending = false;
  for (std::thread& hook : hooks) hook.join();
  ASSERT_EQ(send_error, "");
  ASSERT_EQ(hook_error, "");
  // The full stop ends the number, so "msg-9." is not found inside "msg-99.".
  const std::string last = "msg-" + std::to_string(MESSAGES - 1) + ".";
  ASSERT_TRUE(listener.wait_for_out(
      [&](const std::string& out) { return contains(out + hook_out, last); }));
  EXPECT_EQ(home.run({"stop", "busy"}).status, 0);
  EXPECT_EQ(listener.wait_exit(), 0);

  const std::string all = listener.out() + hook_out;
  for (int i = 0; i < MESSAGES; ++i) {
    EXPECT_EQ(occurrences(all, "msg-" + std::to_string(i) + ".\n"), 1u) << i;
  }
  // Each message printed once is not enough: one still pending would be delivered again to the
  // next listener or hook check.
  EXPECT_TRUE(AgentStore(home.kesh(), "busy").pending().empty());
}

}  // namespace
}  // namespace morv
