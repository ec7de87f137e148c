// Many messages per trial, end to end: the sound stand-in keeps every message's delivery
// exactly once; the faults that show only with several messages are found, each with the
// messages concerned; a failed send's message may be delivered once but not twice.

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "platform/file_io.h"
#include "platform/temp_dir.h"
#include "unittests/explore/explorer_run.h"

namespace skorrel::explore {
namespace {

namespace fs = std::filesystem;
using testing::ExplorerRun;

const std::vector<std::string> MANY{"--messages", "8", "--senders", "4", "--hook-checks", "2"};

std::vector<std::string> many(std::vector<std::string> args) {
  args.insert(args.end(), MANY.begin(), MANY.end());
  return args;
}

// Two trials at a time: each starts four sends at once, and a listener that a crowd of
// instrumented processes delays past the settle's 500 ms fails its trial. The sanitizer builds
// run fewer trials, for the time they take.
constexpr unsigned SOUND_TRIALS = testing::SANITIZED_BUILD ? 40 : 100;

TEST(ExploreMessages, ASoundProductDeliversEveryMessageOnceOverAHundredTrials) {
  const ExplorerRun run("", many({"--trials", std::to_string(SOUND_TRIALS), "--jobs", "2", "--hook-delay", "0..30/10",
                                  "--seed", "21"}));
  EXPECT_EQ(run.result.status, 0) << run.result.out << run.result.err;
  EXPECT_NE(run.result.out.find(", 8 messages, 4 senders, 2 hook checks\n"), std::string::npos) << run.result.out;
  const std::vector<nlohmann::json> records = run.records();
  ASSERT_EQ(records.size(), SOUND_TRIALS);
  for (const nlohmann::json& line : records) {
    ASSERT_EQ(line.at("messages").size(), 8u) << line;
    for (const nlohmann::json& message : line.at("messages")) {
      EXPECT_TRUE(message.at("fate") == "stream" || message.at("fate") == "hook") << message;
      EXPECT_EQ(message.at("hooks").size(), 2u);
    }
    EXPECT_TRUE(line.at("unexpected_lines").empty()) << line;
  }
  run.expect_nothing_left();
}

// Sends that race through one temporary file lose messages; a hook check that prints only
// the first of the messages it claims loses the others. The report names the lost ones. Each
// needs sends that overlap, or messages that wait together, which a trial has by chance:
// the trials go on until one had.
TEST(ExploreMessages, FaultsOfSeveralMessagesAreFoundWithTheMessagesConcerned) {
  struct Case {
    const char* fault;
    // The hook check's fault shows only where it finds several messages pending: behind a
    // listener that looks for them seldom, since an instrumented hook check starts late.
    const char* pulse_interval;
  };
  for (const Case c : {Case{"shared_tmp", "10"}, Case{"hook_first_only", "300"}}) {
    SCOPED_TRACE(c.fault);
    const ExplorerRun run(c.fault, many({"--trials", "60", "--until-violation", "--hook-delay", "0..20/10",
                                         "--pulse-interval", c.pulse_interval, "--seed", "22"}));
    EXPECT_EQ(run.result.status, 1) << run.result.out << run.result.err;
    EXPECT_TRUE(std::regex_search(run.result.out,
                                  std::regex("\n  message [0-9]+ RACE_TOKEN_body_[0-9_]+: lost; sender [1-4] sent it "
                                             "from [0-9.]+ to [0-9.]+ ms, exit 0; seen: stream 0, hook check 1 0, "
                                             "hook check 2 0\n")))
        << run.result.out;
    EXPECT_NE(run.result.out.find(" --messages 8 --senders 4 --hook-checks 2\n"), std::string::npos);
    int lost = 0;
    for (const nlohmann::json& line : run.records()) {
      // A trial that failed before its sends (an instrumented one may run out of time) has no
      // message history.
      if (!line.contains("messages")) continue;
      for (const nlohmann::json& message : line.at("messages")) lost += message.at("fate") == "lost";
    }
    EXPECT_GT(lost, 0);
    run.expect_nothing_left();
  }
}

// The product behind a script that makes the first send of the exploration exit 7 after it
// has done its work: a message whose fate the send left open.
TEST(ExploreMessages, AFailedSendsMessageMayBeDeliveredOnceButNotTwice) {
  const platform::TempDir files = platform::TempDir::create();
  const fs::path script = files.path() / "morv_failing_first_send.sh";
  platform::write_file(script, "#!/bin/sh\n'" + std::string(MORV_EXE) +
                                   "' \"$@\"\nstatus=$?\n"
                                   "if [ \"$1\" = send ] && mkdir \"$FIRST_SEND_MARK\" 2>/dev/null; then exit 7; fi\n"
                                   "exit $status\n");
  fs::permissions(script, fs::perms::owner_exec, fs::perm_options::add);
  struct Case {
    const char* morv_fault;
    int status;
    const char* fate;
  };
  for (const Case c : {Case{"", 0, "unknown"}, Case{"both", 1, "duplicated"}}) {
    SCOPED_TRACE(c.morv_fault);
    const fs::path mark = files.path() / (std::string("mark_") + c.morv_fault);
    const ExplorerRun run(c.morv_fault,
                          {"--trials", "1", "--messages", "3", "--hook-delay", "20", "--morv", script.string()},
                          {{"FIRST_SEND_MARK", mark.string()}});
    EXPECT_EQ(run.result.status, c.status) << run.result.out << run.result.err;
    const std::vector<nlohmann::json> records = run.records();
    ASSERT_EQ(records.size(), 1u);
    ASSERT_TRUE(records[0].contains("messages")) << records[0];
    const nlohmann::json& first = records[0].at("messages").at(0);
    EXPECT_EQ(first.at("send_status"), 7) << records[0];
    EXPECT_EQ(first.at("fate"), c.fate) << records[0];
    run.expect_nothing_left();
  }
}

}  // namespace
}  // namespace skorrel::explore
