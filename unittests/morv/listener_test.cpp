// The streaming listener, run through the built executable.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "morv/file_util.h"
#include "morv/info_file.h"
#include "morv/liveness.h"
#include "morv/names.h"
#include "morv/store.h"
#include "morv/system.h"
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
using skorrel::testing::remove_while_listened;
using skorrel::testing::RunResult;

class ListenerTest : public ::testing::Test {
 protected:
  // Starts the listener and waits until it has announced itself.
  void start(const EnvPairs& env = {}) {
    listener_.emplace(home_, "agent", env);
    ASSERT_TRUE(eventually([&] { return listening(); })) << listener_->err();
  }

  bool listening() const {
    const AgentStore store(home_.kesh(), "agent");
    std::error_code error;
    return fs::is_directory(store.listeners_dir(), error) && !live_listeners(store).empty();
  }

  void send(const std::string& body, const EnvPairs& env = {}) {
    const RunResult sent = home_.run({"send", "agent", "racesender"}, body + "\n", env);
    ASSERT_EQ(sent.status, 0) << sent.err;
  }

  std::string hook() {
    const RunResult hooked = home_.run({"hook-check"}, payload_for(*home_.session("agent")));
    EXPECT_EQ(hooked.status, 0) << hooked.err;
    return hooked.out;
  }

  void stop() {
    EXPECT_EQ(home_.run({"stop", "agent"}).status, 0);
    EXPECT_EQ(listener_->wait_exit(), 0) << listener_->err();
  }

  MorvHome home_;
  std::optional<ListenerProcess> listener_;
};

TEST_F(ListenerTest, AnnouncesAFreshSessionInInfoJson) {
  start();
  ASSERT_TRUE(eventually([&] { return home_.session("agent").has_value(); }));
  const std::string first = *home_.session("agent");
  EXPECT_EQ(first.size(), 32u);
  stop();
  start();
  ASSERT_TRUE(eventually([&] { return home_.session("agent") != first; }));
  stop();
}

struct ShapeCase {
  const char* fault;
  std::string expected;  // after "m1" and then "m2" were sent
};

void PrintTo(const ShapeCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.expected); }

class ListenerShapeTest : public ListenerTest, public ::testing::WithParamInterface<ShapeCase> {};

TEST_P(ListenerShapeTest, PrintsEachClaimedMessageInTheFaultsShape) {
  const std::string& expected = GetParam().expected;
  start({{"MORV_FAULT", GetParam().fault}});
  ASSERT_TRUE(eventually([&] { return home_.session("agent").has_value(); }));
  send("m1");
  ASSERT_TRUE(listener_->wait_for_out([](const std::string& out) { return contains(out, "m1"); }));
  send("m2");
  ASSERT_TRUE(listener_->wait_for_out(
      [&](const std::string& out) { return out.size() >= expected.size(); }));
  stop();
  EXPECT_EQ(listener_->out(), expected);
}

INSTANTIATE_TEST_SUITE_P(Table, ListenerShapeTest,
                         ::testing::Values(ShapeCase{"", "m1\nm2\n"},
                                           ShapeCase{"crlf", "m1\r\nm2\r\n"},
                                           ShapeCase{"stream_twice", "m1\nm1\nm2\nm2\n"},
                                           ShapeCase{"no_line_end", "m1m2"},
                                           ShapeCase{"invalid_utf8", "before\n\xFFm1\nm2\n"},
                                           ShapeCase{"odd_chars",
                                                     "tab\there \"quoted\" back\\slash m1\n"
                                                     "tab\there \"quoted\" back\\slash m2\n"},
                                           ShapeCase{"stderr_flood", "m1\nm2\n"},
                                           ShapeCase{"print_then_claim", "m1\nm2\n"},
                                           ShapeCase{"hook_print_then_claim", "m1\nm2\n"},
                                           ShapeCase{"guarded_print_then_claim", "m1\nm2\n"},
                                           ShapeCase{"redeliver_claims", "m1\nm2\n"}),
                         [](const ::testing::TestParamInfo<ShapeCase>& info) {
                           return std::string(*info.param.fault == '\0' ? "none"
                                                                        : info.param.fault);
                         });

TEST_F(ListenerTest, StderrFloodReallyFloods) {
  start({{"MORV_FAULT", "stderr_flood"}});
  EXPECT_TRUE(eventually([&] { return listener_->err().size() >= (1u << 20); }));
  stop();
}

TEST_F(ListenerTest, DeliveryPathFaults) {
  struct Case {
    const char* fault;
    std::size_t stream;
    std::size_t hook;
  };
  for (const Case& c : {Case{"hook_only", 0, 1}, Case{"both", 1, 1}, Case{"neither", 0, 0}}) {
    SCOPED_TRACE(c.fault);
    const EnvPairs env{{"MORV_FAULT", c.fault}};
    start(env);
    ASSERT_TRUE(eventually([&] { return home_.session("agent").has_value(); }));
    const std::string token = std::string("TOKEN_") + c.fault;
    send(token, env);
    if (c.stream != 0) {
      ASSERT_TRUE(
          listener_->wait_for_out([&](const std::string& out) { return contains(out, token); }));
    }
    const RunResult hooked = home_.run({"hook-check"}, payload_for(*home_.session("agent")), env);
    EXPECT_EQ(occurrences(hooked.out, token), c.hook);
    stop();
    EXPECT_EQ(occurrences(listener_->out(), token), c.stream);
    // The next case waits for its own listener's record, not this one's. Reading this one
    // meanwhile would also race the next listener's replacing of the file, which Windows
    // refuses while the file is open.
    fs::remove(home_.agent_dir("agent") / "info.json");
  }
}

TEST_F(ListenerTest, PrintThenClaimPrintsBeforeItClaimsAndGoesOnWhenTheClaimFindsNothing) {
  start({{"MORV_FAULT", "print_then_claim"}});
  ASSERT_TRUE(eventually([&] { return home_.session("agent").has_value(); }));
  // Without claimed/ every claim fails as one does whose message a hook check took first.
  const AgentStore store(home_.kesh(), "agent");
  fs::remove(store.claimed_dir());
  send("m1");
  ASSERT_TRUE(listener_->wait_for_out([](const std::string& out) { return contains(out, "m1\n"); }));
  EXPECT_TRUE(listener_->running());
  // Once claims work again the message is claimed; until then every pulse printed it anew.
  store.create();
  EXPECT_TRUE(eventually([&] { return store.pending().empty(); }));
  stop();
  EXPECT_EQ(listener_->err(), "");
  EXPECT_TRUE(fs::is_empty(store.claimed_dir()));
  const std::string out = listener_->out();
  EXPECT_EQ(occurrences(out, "m1\n") * 3, out.size()) << out;
}

struct LeftClaimCase {
  const char* name;
  const char* fault;        // of the listener that finds the claim there
  bool hook_claimant;       // the claim is a hook check's, whose id carries its process id;
                            // else a listener's, by its alive mark
  bool claimant_ended;      // else it still runs
  bool left_while_running;  // the claim appears once that listener runs, else before it starts
  std::string out;          // of that listener, once "before" and then "after" were sent
  bool claim_stays;
};

void PrintTo(const LeftClaimCase& c, std::ostream* os) { *os << c.name; }

class LeftClaimTest : public ::testing::TestWithParam<LeftClaimCase> {};

TEST_P(LeftClaimTest, AListenerRedeliversOnlyUnderRedeliverClaimsAndOnlyAnEndedClaimantsClaim) {
  const LeftClaimCase& c = GetParam();
  MorvHome home;
  const AgentStore store(home.kesh(), "agent");
  // The claimant never claims itself, so that "after" reaches the other listener alone; its
  // process, killed, is the ended one of a hook check's claim too.
  std::optional<ListenerProcess> claimant;
  claimant.emplace(home, "agent", EnvPairs{{"MORV_FAULT", "hook_only"}});
  ASSERT_TRUE(eventually([&] { return home.session("agent").has_value(); })) << claimant->err();
  const std::vector<std::string> ids = live_listeners(store);
  ASSERT_EQ(ids.size(), 1u);
  const std::optional<std::uint64_t> claimant_process = listener_process(store, ids.front());
  ASSERT_TRUE(claimant_process);
  const std::uint64_t hook_process = c.claimant_ended ? *claimant_process : current_process_id();
  const std::string claimant_id = c.hook_claimant ? "0123abcd-" + std::to_string(hook_process) : ids.front();
  const fs::path claim = store.claimed_dir() / (new_message_name() + "." + claimant_id);
  if (c.claimant_ended) claimant.reset();  // killed: its alive mark stays behind

  if (!c.left_while_running) write_file(claim, "held");
  ListenerProcess listening(home, "agent", {{"MORV_FAULT", c.fault}});
  // Once it has printed "before" it is past its start and pulses.
  const auto delivered = [&](const std::string& body) {
    const RunResult sent = home.run({"send", "agent", "racesender"}, body + "\n");
    return sent.status == 0 &&
           listening.wait_for_out([&](const std::string& out) { return contains(out, body + "\n"); });
  };
  ASSERT_TRUE(delivered("before")) << listening.err();
  // Made as a claim is made, by one rename: a listener's pulse between the creation of a
  // file written in place and its write would take the claim for an empty message.
  if (c.left_while_running) write_file_atomically(claim, "held", store.temp_dir());
  ASSERT_TRUE(delivered("after")) << listening.err();
  EXPECT_EQ(listening.out(), c.out);
  EXPECT_EQ(fs::exists(claim), c.claim_stays);
  EXPECT_EQ(listening.err(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Table, LeftClaimTest,
    ::testing::Values(
        LeftClaimCase{"redeliver_killed_listener", "redeliver_claims", false, true, false, "held\nbefore\nafter\n",
                      false},
        LeftClaimCase{"redeliver_killed_listener_while_running", "redeliver_claims", false, true, true,
                      "before\nheld\nafter\n", false},
        LeftClaimCase{"redeliver_running_listener", "redeliver_claims", false, false, false, "before\nafter\n", true},
        LeftClaimCase{"redeliver_ended_hook_check", "redeliver_claims", true, true, true, "before\nheld\nafter\n",
                      false},
        LeftClaimCase{"redeliver_running_hook_check", "redeliver_claims", true, false, true, "before\nafter\n", true},
        LeftClaimCase{"sound_killed_listener", "", false, true, false, "before\nafter\n", true},
        LeftClaimCase{"sound_ended_hook_check", "", true, true, true, "before\nafter\n", true}),
    [](const ::testing::TestParamInfo<LeftClaimCase>& info) { return std::string(info.param.name); });

TEST_F(ListenerTest, InfoFaultsBreakTheRecordAsAdvertised) {
  struct Case {
    const char* fault;
    const char* needle;  // in info.json; nullptr: no info.json at all
  };
  for (const Case& c :
       {Case{"no_info", nullptr}, Case{"session_not_string", "\"session_id\":42"},
        Case{"session_null", "\"session_id\":null"},
        Case{"session_missing", "\"agent\":\"agent\"}"}, Case{"info_not_json", "no JSON"}}) {
    SCOPED_TRACE(c.fault);
    fs::remove_all(home_.kesh());
    start({{"MORV_FAULT", c.fault}});
    const fs::path info = home_.agent_dir("agent") / "info.json";
    if (c.needle == nullptr) {
      EXPECT_FALSE(fs::exists(info));
    } else {
      // The listener marks itself alive before it writes info.json.
      ASSERT_TRUE(eventually([&] { return fs::exists(info); }));
      EXPECT_TRUE(contains(read_file(info), c.needle)) << read_file(info);
      EXPECT_FALSE(home_.session("agent"));
    }
    stop();
  }
}

TEST_F(ListenerTest, ListenerDiesRightAfterWritingInfo) {
  listener_.emplace(home_, "agent", EnvPairs{{"MORV_FAULT", "listener_dies"}});
  EXPECT_EQ(listener_->wait_exit(), 0);
  EXPECT_TRUE(home_.session("agent"));
  EXPECT_EQ(listener_->out(), "");
}

TEST_F(ListenerTest, StopEndsTheListenerAndClearsItsMarks) {
  start();
  EXPECT_EQ(home_.run({"stop", "agent"}).status, 0);
  // Stop returns once the listener has ended, so that its parent's first check finds it so.
  EXPECT_FALSE(listener_->running());
  EXPECT_EQ(listener_->wait_exit(), 0) << listener_->err();
  const AgentStore store(home_.kesh(), "agent");
  EXPECT_TRUE(live_listeners(store).empty());
  EXPECT_TRUE(fs::is_empty(store.listeners_dir()));
}

TEST_F(ListenerTest, StopDoesNotWaitForAListenerThatWasKilled) {
  start();
  listener_.reset();  // killed: its alive mark stays behind
  const AgentStore store(home_.kesh(), "agent");
  ASSERT_EQ(live_listeners(store).size(), 1u);
  const RunResult result = home_.run({"stop", "agent"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
}

TEST_F(ListenerTest, EndsWhenItsDirectoryDisappears) {
  start();
  // info.json comes after the alive mark: a removal before it would end the set-up instead.
  ASSERT_TRUE(eventually([&] { return home_.session("agent").has_value(); }));
  const std::error_code removed = remove_while_listened(home_.kesh());
  ASSERT_FALSE(removed) << removed.message();
  EXPECT_EQ(listener_->wait_exit(), 1) << listener_->err();
  // A removal in the middle of a round may add a message of that round's failure first.
  EXPECT_TRUE(listener_->err().ends_with(" has gone; listener ends\n")) << listener_->err();
}

TEST_F(ListenerTest, IgnoreStopOutlivesStopsButNotItsDirectory) {
  const EnvPairs env{{"MORV_FAULT", "ignore_stop"}};
  start(env);
  EXPECT_EQ(home_.run({"stop", "agent"}, "", env).status, 0);
  EXPECT_EQ(home_.run({"stop", "agent"}).status, 0);
  EXPECT_TRUE(listener_->running());
  const std::error_code removed = remove_while_listened(home_.agent_dir("agent"));
  ASSERT_FALSE(removed) << removed.message();
  EXPECT_EQ(listener_->wait_exit(), 1);
}

TEST_F(ListenerTest, MessagesWaitingBeforeTheStartAreDeliveredOldestFirst) {
  const AgentStore store(home_.kesh(), "agent");
  store.create();
  store.publish("early1");
  store.publish("early2");
  start();
  ASSERT_TRUE(
      listener_->wait_for_out([](const std::string& out) { return contains(out, "early2"); }));
  stop();
  EXPECT_EQ(listener_->out(), "early1\nearly2\n");
}

TEST_F(ListenerTest, WithoutSetupTheAgentMustExist) {
  const RunResult result = home_.run({"poll", "agent", "listen", "--pulse-interval", "10"});
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(contains(result.err, "unknown agent")) << result.err;
}

}  // namespace
}  // namespace morv
