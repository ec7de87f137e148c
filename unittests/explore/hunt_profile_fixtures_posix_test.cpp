// The profile of traces given as text. strace and the traces it writes are Linux's, and their
// paths POSIX paths: a hunt runs on Linux only.

#include "explore/hunt_profile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace skorrel::explore {
namespace {

// The fixtures' trial: time 0 at 1000 s, the send started at 10 ms, the first delivery seen at
// 14 ms. Every trace line is written at a time in ms since the trial began.
constexpr std::int64_t START_US = 1'000'000'000;
const std::string AGENT = "/h/.kesh/morvery/ag";

std::string at(double ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6f", 1000.0 + ms / 1000.0);
  return text;
}

// A line of process `pid` at `ms`: the call and its result, with a -T of 10 µs.
std::string line(int pid, double ms, const std::string& call) {
  return std::to_string(pid) + " " + at(ms) + " " + call + " <0.000010>\n";
}

std::string quoted(const std::string& path) { return "\"" + path + "\""; }

ProfiledTrial trial_of(const std::string& token, std::vector<ProfiledInvocation> invocations) {
  ProfiledTrial trial;
  trial.home = "/h";
  trial.agent_dir = AGENT;
  trial.tokens = {token};
  trial.start_us = START_US;
  trial.invocations = std::move(invocations);
  trial.listener_started_ms = 0.2;
  trial.listener_ready_ms = 4;
  trial.send_started_ms = 10;
  trial.send_done_ms = 12;
  trial.first_delivery_ms = 14;
  trial.verdict_ms = 30;
  return trial;
}

ProfiledInvocation invocation(ProductInvocation which, const std::string& trace, unsigned number = 1) {
  return {which, number, read_strace_text(trace)};
}

// An interpreter's start-up: hundreds of calls on its own files, its libraries and a search of
// the home, none on the product's state.
std::string interpreter_start(int pid, double ms) {
  std::string trace;
  for (int i = 0; i < 150; ++i) {
    const std::string lib = "/usr/lib/python3/m" + std::to_string(i) + ".py";
    trace += line(pid, ms, "newfstatat(AT_FDCWD, \"/h/.local/lib/m" + std::to_string(i) +
                               "\", 0x1, 0) = -1 ENOENT (No such file or directory)");
    trace += line(pid, ms, "openat(AT_FDCWD, " + quoted(lib) + ", O_RDONLY|O_CLOEXEC) = 3<" + lib + ">");
    trace += line(pid, ms, "read(3<" + lib + ">, \"import os\", 4096) = 9");
    trace += line(pid, ms, "close(3<" + lib + ">) = 0");
  }
  trace += line(pid, ms, "brk(NULL) = 0x1");
  return trace;
}

// The send of `name`, an interpreter: its start-up, then the message written to a temporary
// file (-yy names the descriptor's file) and renamed into the inbox.
std::string send_trace(const std::string& token, const std::string& name) {
  const std::string tmp = AGENT + "/tmp/" + name + ".t";
  return interpreter_start(20, 10.1) + line(20, 11, "read(0, \"" + token + "\\n\", 65536) = 13") +
         line(20, 11.1, "openat(AT_FDCWD, " + quoted(tmp) + ", O_WRONLY|O_CREAT, 0666) = 3<" + tmp + ">") +
         line(20, 11.2, "write(3<" + tmp + ">, \"" + token + "\", 12) = 12") +
         line(20, 11.3, "close(3<" + tmp + ">) = 0") +
         line(20, 11.4, "rename(" + quoted(tmp) + ", " + quoted(AGENT + "/inbox/" + name + ".msg") + ") = 0") +
         "20 " + at(11.5) + " +++ exited with 0 +++\n";
}

// A listener that announces its session, waits, and claims, reads, prints and removes the
// message; traced without -yy, so that its descriptors are known from the opens. It polls the
// inbox `polls` times before the send and opens its state file once after the claim.
std::string listener_trace(const std::string& token, const std::string& name, int polls) {
  const std::string claimed = AGENT + "/claimed/" + name + ".msg.c1";
  std::string trace = line(10, 0.5, "openat(AT_FDCWD, \"/etc/ld.so.cache\", O_RDONLY|O_CLOEXEC) = 3") +
                      line(10, 0.6, "close(3) = 0") +
                      line(10, 1, "rename(" + quoted(AGENT + "/info.json.t") + ", " + quoted(AGENT + "/info.json") +
                                      ") = 0");
  for (int i = 0; i < polls; ++i) {
    trace += line(10, 5 + i * 0.5, "openat(AT_FDCWD, " + quoted(AGENT + "/inbox") + ", O_RDONLY|O_DIRECTORY) = 3");
    trace += line(10, 5.1 + i * 0.5, "close(3) = 0");
  }
  return trace +
         line(10, 12, "rename(" + quoted(AGENT + "/inbox/" + name + ".msg") + ", " + quoted(claimed) + ") = 0") +
         line(10, 12.1, "openat(AT_FDCWD, " + quoted(claimed) + ", O_RDONLY) = 4") +
         line(10, 12.2, "read(4, \"" + token + "\", 65536) = 12") + line(10, 12.3, "close(4) = 0") +
         line(10, 12.4, "openat(AT_FDCWD, " + quoted(AGENT + "/state.json") + ", O_RDONLY) = 4") +
         line(10, 12.5, "close(4) = 0") + line(10, 13, "write(1, \"" + token + "\\n\", 13) = 13") +
         line(10, 15, "unlink(" + quoted(claimed) + ") = 0") + line(10, 20, "write(2, \"bye\\n\", 4) = 4");
}

// A hook check after the delivery: its claim of the same file finds it gone.
std::string hook_check_trace(const std::string& name) {
  return line(30, 16, "rename(" + quoted(AGENT + "/inbox/" + name + ".msg") + ", " +
                          quoted(AGENT + "/claimed/" + name + ".msg.c2") +
                          ") = -1 ENOENT (No such file or directory)") +
         line(30, 16.5, "write(1, \"\", 0) = 0");
}

ProfiledTrial race(int trial, int polls) {
  const std::string token = "RACE_TOKEN_" + std::to_string(trial);
  const std::string name = "m" + std::to_string(trial);
  return trial_of(token, {invocation(ProductInvocation::listener, listener_trace(token, name, polls)),
                          invocation(ProductInvocation::send, send_trace(token, name)),
                          invocation(ProductInvocation::hook_check, hook_check_trace(name))});
}

struct Expected {
  std::string point;
  MessagePhase phase;
  std::size_t trials;
  std::vector<unsigned> occurrences;
  bool stable;
  std::vector<std::string> paths;
};

std::vector<Expected> found(const HuntProfile& profile) {
  std::vector<Expected> candidates;
  for (const HuntCandidate& c : profile.candidates) {
    candidates.push_back({c.point.text(), c.evidence.phase, c.evidence.trials, c.evidence.occurrences,
                          c.evidence.stable, c.evidence.paths});
  }
  return candidates;
}

bool operator==(const Expected& a, const Expected& b) {
  return a.point == b.point && a.phase == b.phase && a.trials == b.trials && a.occurrences == b.occurrences &&
         a.stable == b.stable && a.paths == b.paths;
}

void PrintTo(const Expected& e, std::ostream* out) {
  *out << e.point << " (" << phase_name(e.phase) << ", " << e.trials << " trials, at";
  for (const unsigned o : e.occurrences) *out << " " << o;
  *out << (e.stable ? ", stable" : ", unstable") << ", on";
  for (const std::string& p : e.paths) *out << " " << p;
  *out << ")";
}

using Phase = MessagePhase;

// Trials alike but for their tokens and file names: every call on the state in flight and
// after the delivery is a point at the occurrence it had in each, the interpreter's hundreds of
// calls none; the rename that the listener and the hook check both make of the message is
// two points, one a role.
TEST(HuntProfile, EveryCallOnTheStateAfterTheSendIsAPointAtItsOccurrence) {
  const HuntProfile profile = profile_trials({race(1, 2), race(2, 2), race(3, 2)});
  EXPECT_EQ(profile.trials, 3u);
  const std::vector<Expected> expected{
      {"send:openat:trace@151", Phase::in_flight, 3, {151}, true, {"tmp/m1.t", "tmp/m2.t", "tmp/m3.t"}},
      {"send:write:trace@1", Phase::in_flight, 3, {1}, true, {"tmp/m1.t", "tmp/m2.t", "tmp/m3.t"}},
      {"send:close:trace@151", Phase::in_flight, 3, {151}, true, {"tmp/m1.t", "tmp/m2.t", "tmp/m3.t"}},
      {"send:rename:trace@1",
       Phase::in_flight,
       3,
       {1},
       true,
       {"tmp/m1.t", "inbox/m1.msg", "tmp/m2.t", "inbox/m2.msg", "tmp/m3.t", "inbox/m3.msg"}},
      {"listener:rename:trace@2",
       Phase::in_flight,
       3,
       {2},
       true,
       {"inbox/m1.msg", "claimed/m1.msg.c1", "inbox/m2.msg", "claimed/m2.msg.c1", "inbox/m3.msg",
        "claimed/m3.msg.c1"}},
      {"listener:openat:trace@4", Phase::in_flight, 3, {4}, true,
       {"claimed/m1.msg.c1", "claimed/m2.msg.c1", "claimed/m3.msg.c1"}},
      {"listener:read:trace@1", Phase::in_flight, 3, {1}, true,
       {"claimed/m1.msg.c1", "claimed/m2.msg.c1", "claimed/m3.msg.c1"}},
      {"listener:close:trace@4", Phase::in_flight, 3, {4}, true,
       {"claimed/m1.msg.c1", "claimed/m2.msg.c1", "claimed/m3.msg.c1"}},
      {"listener:openat:trace@5", Phase::in_flight, 3, {5}, true, {"state.json"}},
      {"listener:close:trace@5", Phase::in_flight, 3, {5}, true, {"state.json"}},
      {"listener:write:trace@1", Phase::in_flight, 3, {1}, true, {}},
      {"listener:unlink:trace@1", Phase::after_delivery, 3, {1}, true,
       {"claimed/m1.msg.c1", "claimed/m2.msg.c1", "claimed/m3.msg.c1"}},
      {"hook-check:rename:trace@1",
       Phase::after_delivery,
       3,
       {1},
       true,
       {"inbox/m1.msg", "claimed/m1.msg.c2", "inbox/m2.msg", "claimed/m2.msg.c2", "inbox/m3.msg",
        "claimed/m3.msg.c2"}},
  };
  EXPECT_EQ(found(profile), expected);

  // Before the send: the listener's announcement and its polls, counted, never points.
  const auto count = [&](FaultRole role, const std::string& call, Phase phase) {
    for (const StateCalls& calls : profile.state_calls) {
      if (calls.role == role && calls.call == call && calls.phase == phase) return calls.count;
    }
    return std::uint64_t{0};
  };
  EXPECT_EQ(count(FaultRole::listener, "rename", Phase::before_send), 3u);
  EXPECT_EQ(count(FaultRole::listener, "openat", Phase::before_send), 6u);
  EXPECT_EQ(count(FaultRole::send, "newfstatat", Phase::in_flight), 0u);
}

// A listener that polls a varying number of times before the message comes: its steps after
// the polls come at other occurrences in each trial. A file named alike in every trial is a
// place of its own, counted on that file; the claimed file's open is offered where most
// trials had it, and marked unstable. The claim's rename, which the polls do not count, stays
// stable.
TEST(HuntProfile, APollingListenersVaryingCountsMakeItsStepsUnstable) {
  const HuntProfile profile = profile_trials({race(1, 1), race(2, 3), race(3, 3)});
  std::vector<Expected> listener;
  for (const Expected& e : found(profile)) {
    if (e.point.starts_with("listener:")) listener.push_back(e);
  }
  const std::vector<std::string> claimed{"claimed/m1.msg.c1", "claimed/m2.msg.c1", "claimed/m3.msg.c1"};
  const std::vector<Expected> expected{
      {"listener:rename:trace@2",
       Phase::in_flight,
       3,
       {2},
       true,
       {"inbox/m1.msg", "claimed/m1.msg.c1", "inbox/m2.msg", "claimed/m2.msg.c1", "inbox/m3.msg",
        "claimed/m3.msg.c1"}},
      {"listener:openat:trace@5", Phase::in_flight, 3, {3, 5}, false, claimed},
      {"listener:read:trace@1", Phase::in_flight, 3, {1}, true, claimed},
      {"listener:close:trace@5", Phase::in_flight, 3, {3, 5}, false, claimed},
      {"listener:openat:trace@1/path=state.json", Phase::in_flight, 3, {4, 6}, false, {"state.json"}},
      {"listener:close:trace@1/path=state.json", Phase::in_flight, 3, {4, 6}, false, {"state.json"}},
      {"listener:write:trace@1", Phase::in_flight, 3, {1}, true, {}},
      {"listener:unlink:trace@1", Phase::after_delivery, 3, {1}, true, claimed},
  };
  EXPECT_EQ(listener, expected);
}

// A listener that the hook check beat to the message: it removed a file of its own before the
// send and unlinks only its stop mark after the delivery, its first unlink after it, at the
// count 2. The hook check claims, prints and removes its claim.
ProfiledTrial beaten_race(int trial) {
  const std::string token = "RACE_TOKEN_" + std::to_string(trial);
  const std::string name = "m" + std::to_string(trial);
  const std::string claimed = AGENT + "/claimed/" + name + ".msg.c2";
  const std::string listener = line(10, 1, "unlink(" + quoted(AGENT + "/tmp/l.t") + ") = 0") +
                               line(10, 20, "unlink(" + quoted(AGENT + "/listeners/c1.stop") + ") = 0");
  const std::string hook =
      line(30, 13, "rename(" + quoted(AGENT + "/inbox/" + name + ".msg") + ", " + quoted(claimed) + ") = 0") +
      line(30, 14, "write(1, \"" + token + "\\n\", 13) = 13") + line(30, 15, "unlink(" + quoted(claimed) + ") = 0");
  return trial_of(token, {invocation(ProductInvocation::listener, listener),
                          invocation(ProductInvocation::send, send_trace(token, name)),
                          invocation(ProductInvocation::hook_check, hook)});
}

// The listener's first unlink after the delivery is its claim's removal where it printed the
// message (trial 0, at the count 1) and its stop's where the hook check did (trials 1 and 2,
// at 2): placed where it came after its own print, however few trials those were.
TEST(HuntProfile, AStepAfterItsProcesssOwnPrintIsPlacedWhereItCameThere) {
  const HuntProfile profile = profile_trials({race(1, 1), beaten_race(2), beaten_race(3)});
  const auto unlink = std::find_if(profile.candidates.begin(), profile.candidates.end(), [](const HuntCandidate& c) {
    return c.point.role == FaultRole::listener && c.point.call == "unlink";
  });
  ASSERT_NE(unlink, profile.candidates.end());
  EXPECT_EQ(unlink->point.text(), "listener:unlink:trace@1");
  EXPECT_FALSE(unlink->evidence.stable);
  EXPECT_EQ(unlink->evidence.trial_indexes, (std::vector<std::size_t>{0, 1, 2}));
  EXPECT_EQ(unlink->evidence.own_delivery_trial_indexes, std::vector<std::size_t>{0});
  // The hook check's removal comes after its own print in the trials it delivered.
  const auto hook = std::find_if(profile.candidates.begin(), profile.candidates.end(), [](const HuntCandidate& c) {
    return c.point.role == FaultRole::hook_check && c.point.call == "unlink";
  });
  ASSERT_NE(hook, profile.candidates.end());
  EXPECT_EQ(hook->evidence.own_delivery_trial_indexes, (std::vector<std::size_t>{1, 2}));
}

TEST(HuntProfile, TheSettleFitsTheSlowestListenerSeen) {
  struct Case {
    std::vector<double> ready_ms;  // each trial's, its listener started at 0.2 ms
    std::optional<double> longest;
    std::string settle;
  };
  const Case cases[] = {
      {{}, std::nullopt, "ready"},
      {{4, 40.2, 12}, 40, "ready"},
      {{400.2}, 400, "ready=800"},
      {{1234.2, 3}, 1234, "ready=2500"},
      {{1e12}, 1e12 - 0.2, "ready=60000"},
  };
  for (const Case& c : cases) {
    std::vector<ProfiledTrial> trials;
    for (const double ready : c.ready_ms) {
      ProfiledTrial& trial = trials.emplace_back(trial_of("RACE_TOKEN_1", {}));
      trial.listener_ready_ms = ready;
    }
    const HuntProfile profile = profile_trials(trials);
    if (c.longest) {
      ASSERT_TRUE(profile.longest_settle_ms) << c.settle;
      EXPECT_NEAR(*profile.longest_settle_ms, *c.longest, 1e-6) << c.settle;
    } else {
      EXPECT_FALSE(profile.longest_settle_ms);
    }
    EXPECT_EQ(fitting_settle(profile).text(), c.settle);
  }
}

}  // namespace
}  // namespace skorrel::explore
