// The timeline of a real race with the stand-in, every invocation under strace with the
// timeline's arguments: the message's calls are found in what strace wrote.

#include "explore/timeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/file_io.h"
#include "platform/process.h"
#include "platform/temp_dir.h"
#include "unittests/explore/explorer_run.h"
#include "unittests/support/eventually.h"
#include "unittests/support/run_exe.h"

namespace skorrel::explore {
namespace {

namespace fs = std::filesystem;

constexpr const char* RACE_AGENT = "ag";
const std::string RACE_TOKEN = "RACE_TOKEN_timeline1";

struct TracedMorvRace {
  platform::TempDir home = platform::TempDir::create();
  fs::path kesh = home.path() / ".kesh";
  fs::path agent = kesh / "morvery" / RACE_AGENT;
  std::vector<std::string> failures;

  fs::path trace(const std::string& name) const { return home.path() / (name + ".trace"); }

  std::vector<std::string> under_strace(const std::string& name, const std::vector<std::string>& morv_args,
                                        const std::vector<Fault>& faults = {},
                                        const std::vector<unsigned>& delays = {}) const {
    std::vector<std::string> args = timeline_strace_arguments(faults, delays, trace(name).string());
    args.emplace_back(MORV_EXE);
    args.insert(args.end(), morv_args.begin(), morv_args.end());
    return args;
  }

  // With what a traced instrumented product needs (LeakSanitizer cannot run under a tracer).
  testing::Env env() const {
    testing::Env env = testing::traced_env();
    env.insert(env.end(), {{"KESH_HOME", kesh.string()}, {"MORV_FAULT", ""}, {"MORV_SESSION_ID", ""}});
    return env;
  }

  void run(const std::string& name, const std::vector<std::string>& morv_args, const std::string& input,
           const std::vector<Fault>& faults = {}, const std::vector<unsigned>& delays = {}) {
    const testing::ExeResult result =
        testing::run_exe("strace", under_strace(name, morv_args, faults, delays), env(), {.input = input});
    if (result.status != 0) failures.push_back(name + " exited " + std::to_string(result.status) + ": " + result.err);
  }
};

TEST(TimelinePosix, FindsTheMessagesCallsInARealTraceOfTheStandIn) {
  TracedMorvRace race;
  const std::int64_t start_us =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  platform::Command listen("strace");
  listen.args = race.under_strace("listener", {"poll", RACE_AGENT, "listen", "--setup", "--pulse-interval", "5"});
  for (const auto& [name, value] : race.env()) listen.set_env(name, value);
  listen.stdout_mode = platform::Stdio::null;
  listen.stderr_mode = platform::Stdio::null;
  listen.own_process_tree = true;
  platform::Child listener = platform::Child::spawn(listen);
  ASSERT_TRUE(testing::eventually([&] { return fs::exists(race.agent / "info.json"); })) << "no info.json";
  const std::string session =
      nlohmann::json::parse(platform::read_file(race.agent / "info.json")).at("session_id").get<std::string>();

  // The send's rename held 20 ms: injection still works while every call is traced.
  const std::vector<Fault> send_faults{parse_fault("send:rename:delay=20")};
  race.run("send", {"send", RACE_AGENT, "me"}, RACE_TOKEN + "\n", send_faults, {20});
  race.run("hook", {"hook-check"}, nlohmann::json{{"session_id", session}}.dump());
  race.run("stop", {"stop", RACE_AGENT}, "");
  if (!testing::eventually([&] { return listener.try_wait().state != platform::ExitCheck::State::running; })) {
    listener.kill();
    ADD_FAILURE() << "the listener did not stop";
  }
  listener.wait();
  EXPECT_EQ(race.failures, std::vector<std::string>{});

  TimelineInput input;
  input.home = race.home.path();
  input.shown_from = race.agent;
  input.tokens = {RACE_TOKEN};
  input.start_us = start_us;
  std::vector<TimelineSource> sources;
  sources.push_back({"listener", ProductInvocation::listener, StraceLog::open(race.trace("listener")), {}, {}});
  sources.push_back({"send 1", ProductInvocation::send, StraceLog::open(race.trace("send")), send_faults, {20}});
  sources.push_back({"hook check 1", ProductInvocation::hook_check, StraceLog::open(race.trace("hook")), {}, {}});
  sources.push_back({"stop", ProductInvocation::stop, StraceLog::open(race.trace("stop")), {}, {}});
  const Timeline timeline = build_timeline(input, std::move(sources));
  const std::string shown = render_timeline(timeline);

  const auto find = [&](const auto& matches) {
    return std::find_if(timeline.events.begin(), timeline.events.end(), matches);
  };
  const auto publish = find([](const TimelineEvent& e) {
    return e.who == "send 1" && e.call.starts_with("rename") && e.args.starts_with("\"tmp/") &&
           e.args.find("\"inbox/") != std::string::npos;
  });
  ASSERT_NE(publish, timeline.events.end()) << shown;
  EXPECT_NE(publish->mark.find("delayed 20 ms"), std::string::npos) << shown;
  EXPECT_NE(find([](const TimelineEvent& e) {
              // The descriptor's number is whatever the process had free: a runner may leave its own open.
              return e.who == "send 1" && e.call == "write" && e.args.find("<tmp/") != std::string::npos;
            }),
            timeline.events.end())
      << shown;

  const auto delivered = [](const TimelineEvent& e) { return e.mark.find("deliver") != std::string::npos; };
  ASSERT_EQ(std::count_if(timeline.events.begin(), timeline.events.end(), delivered), 1) << shown;
  const TimelineEvent& delivery = *find(delivered);
  // A write held past a millisecond (a busy machine) says so before its delivery.
  EXPECT_TRUE(delivery.mark.ends_with("delivery 1: stream") || delivery.mark.ends_with("delivery 1: hook check 1"))
      << shown;
  // The one that delivered claimed it first (a claim held past a millisecond shows its entry
  // with the paths, then its return).
  const auto claim = find([&](const TimelineEvent& e) {
    return e.who == delivery.who && e.call.starts_with("rename") && e.args.starts_with("\"inbox/") &&
           e.args.find("\"claimed/") != std::string::npos && (e.result == "= 0" || e.mark == "entered");
  });
  EXPECT_LT(claim, find(delivered)) << shown;

  const auto listener_left = std::find_if(timeline.left_out.begin(), timeline.left_out.end(),
                                          [](const LeftOut& left) { return left.who == "listener"; });
  ASSERT_NE(listener_left, timeline.left_out.end()) << shown;
  // Its start-up alone makes some sixty calls; how many polls follow depends on the machine.
  EXPECT_GT(listener_left->calls, 40u) << shown;
}

}  // namespace
}  // namespace skorrel::explore
