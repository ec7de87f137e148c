// Bad input to the stand-in morv: bad names, oversized and broken input, interrupted and
// refused sends. Each ends with a clear error (or, for the hook check, a silent status 0),
// never a crash, and leaves no half-written file in the store.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "morv/file_util.h"
#include "morv/info_file.h"
#include "morv/store.h"
#include "unittests/support/morv_home.h"
#include "unittests/morv/test_text.h"

namespace morv {
namespace {

namespace fs = std::filesystem;
using skorrel::testing::MorvHome;
using skorrel::testing::payload_for;
using skorrel::testing::RunResult;

// The fixture writes this session into the agent's info file, and a hook check must present the
// same one to receive messages.
constexpr const char* SESSION = "0123456789abcdef0123456789abcdef";

// A missing directory gives false, where fs::is_empty alone would throw; so the checks also demand
// that the directory still exists.
bool is_empty_dir(const fs::path& dir) { return fs::is_directory(dir) && fs::is_empty(dir); }

// A home with agent "agent" as its listener leaves it, without the listener.
class MorvStore : public ::testing::Test {
 protected:
  MorvStore() : store_(home_.kesh(), "agent") {
    store_.create();
    write_info(store_, SESSION, Fault::none);
  }

  // Must stay declared before store_, whose initialiser uses home_.kesh(); members are built in
  // declaration order.
  MorvHome home_;
  AgentStore store_;
};

// The label names the test, because the name under test holds characters that a test name may not
// have.
struct NameCase {
  const char* label;
  std::string name;
};

void PrintTo(const NameCase& c, std::ostream* out) { *out << c.label; }

class BadName : public ::testing::TestWithParam<NameCase> {};

TEST_P(BadName, EveryCommandRefusesItWithOneLineAndTouchesNothing) {
  const MorvHome home;
  const std::string& name = GetParam().name;
  // The bad name takes each place a name can have. In the second send the agent is well formed, so
  // the refusal must come from the sender's name.
  const std::vector<std::vector<std::string>> command_lines{
      {"poll", name, "listen", "--setup", "--pulse-interval", "10"},
      {"send", name, "racesender"},
      {"send", "agent", name},
      {"stop", name},
  };
  for (const auto& args : command_lines) {
    const RunResult result = home.run(args);
    // Status 2 marks a refused argument; a send that fails later, as in
    // RefusedPublishLeavesNoTemporaryFile, ends with 1.
    EXPECT_EQ(result.status, 2) << args[0] << ": " << result.err;
    EXPECT_TRUE(result.err.starts_with("morv: bad ")) << args[0] << ": " << result.err;
    EXPECT_EQ(result.out, "");
  }
  // Needs a home that no fixture has filled: the store directory must not exist even after all
  // four commands.
  EXPECT_FALSE(fs::exists(home.kesh())) << "a refused name reached the store";
}

INSTANTIATE_TEST_SUITE_P(
    Names, BadName,
    ::testing::Values(NameCase{"empty", ""}, NameCase{"dot", "."}, NameCase{"dot_dot", ".."},
                      NameCase{"parent_path", "../agent"}, NameCase{"slash", "a/b"}, NameCase{"backslash", "a\\b"},
                      NameCase{"trailing_dot", "agent."}, NameCase{"device", "CON"}, NameCase{"device_ext", "lpt1.log"},
                      NameCase{"space", "a b"}, NameCase{"line_feed", "a\nb"}, NameCase{"non_ascii", "\xc3\xa4gent"},
                      NameCase{"invalid_utf8", "\xff\xfe"}, NameCase{"too_long", std::string(129, 'a')}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return std::string(info.param.label); });

TEST_F(MorvStore, FiftyMegabyteBodyTravelsWholeAndLeavesNoTemporaryFile) {
  std::string body(50'000'000, 'b');
  // A different last byte lets the comparison notice a tail that was lost or replaced by more of
  // the same filler.
  body.back() = 'e';
  const RunResult sent = home_.run({"send", "agent", "racesender"}, body + "\n");
  EXPECT_EQ(sent.status, 0) << sent.err;
  ASSERT_EQ(store_.pending().size(), 1u);
  // send drops the closing line feed and hook-check puts it back: 50,000,001 bytes go in,
  // 50,000,000 are stored and 50,000,001 come out.
  EXPECT_EQ(fs::file_size(store_.inbox_dir() / store_.pending().front()), body.size());
  EXPECT_TRUE(is_empty_dir(store_.temp_dir()));

  const RunResult hooked = home_.run({"hook-check"}, payload_for(SESSION));
  EXPECT_EQ(hooked.status, 0) << hooked.err;
  // Compared inside EXPECT_TRUE so that a mismatch prints a size, not two texts of 50 MB.
  EXPECT_TRUE(hooked.out == body + "\n") << "got " << hooked.out.size() << " bytes";
  EXPECT_TRUE(store_.pending().empty());
  EXPECT_TRUE(is_empty_dir(store_.claimed_dir()));
}

// Killed while its body still arrives: nothing of it may show.
TEST_F(MorvStore, SendKilledInTheMiddleOfItsBodyLeavesNothing) {
  skorrel::platform::Command command = home_.command({"send", "agent", "racesender"});
  command.stdin_mode = skorrel::platform::Stdio::pipe;
  command.stdout_mode = skorrel::platform::Stdio::null;
  command.stderr_mode = skorrel::platform::Stdio::null;
  skorrel::platform::Child child = skorrel::platform::Child::spawn(command);
  {
    // The pipe must stay open until the kill. Closed earlier, it would tell send that its input
    // had ended, and the partial body could be published as a complete message.
    std::optional<skorrel::platform::Pipe> input = child.take_stdin();
    ASSERT_TRUE(input);
    // A pipe buffers far less than this, so once the write is through, the child has already read
    // most of the body.
    input->write_all(std::string(8'000'000, 'x'));
    child.kill();
  }
  // Waits for the process to be gone before the store is examined, so it cannot change the
  // directories during the checks.
  child.wait();
  EXPECT_TRUE(store_.pending().empty());
  EXPECT_TRUE(is_empty_dir(store_.temp_dir()));
}

// The inbox cannot take the message: the temporary copy goes again and send says why.
TEST_F(MorvStore, RefusedPublishLeavesNoTemporaryFile) {
  // fs::remove takes only an empty directory, which the inbox still is. A plain file in its place
  // makes publishing fail after the body has been read.
  fs::remove(store_.inbox_dir());
  write_file(store_.inbox_dir(), "not a directory");
  const RunResult sent = home_.run({"send", "agent", "racesender"}, "body\n");
  EXPECT_EQ(sent.status, 1);
  EXPECT_TRUE(sent.err.starts_with("morv: send: ")) << sent.err;
  // The first line feed must be the last character, so there is one line. Empty text would pass
  // here too, as both sides become npos; the check above excludes it.
  EXPECT_EQ(sent.err.find('\n'), sent.err.size() - 1) << sent.err;
  EXPECT_TRUE(is_empty_dir(store_.temp_dir()));
  EXPECT_EQ(read_file(store_.inbox_dir()), "not a directory");
}

struct PayloadCase {
  const char* label;
  std::string (*payload)();  // made when the test runs: some are large
  std::string session_env;   // MORV_SESSION_ID; empty: none
};

void PrintTo(const PayloadCase& c, std::ostream* out) { *out << c.label; }

// MorvStore already derives from ::testing::Test, so the parameter comes through
// WithParamInterface; TestWithParam would bring in a second Test base.
class BadPayload : public MorvStore, public ::testing::WithParamInterface<PayloadCase> {};

TEST_P(BadPayload, HookCheckExitsZeroDeliversNothingAndSaysWhy) {
  // Without a waiting message, empty output would prove nothing; this one must still be pending,
  // and unclaimed, at the end.
  store_.publish("waiting");
  const RunResult hooked =
      home_.run({"hook-check"}, GetParam().payload(), {{"MORV_SESSION_ID", GetParam().session_env}});
  EXPECT_EQ(hooked.status, 0);
  EXPECT_EQ(hooked.out, "");
  EXPECT_TRUE(hooked.err.starts_with("morv: hook-check: ")) << hooked.err.substr(0, 500);
  EXPECT_EQ(store_.pending().size(), 1u);
  EXPECT_TRUE(is_empty_dir(store_.claimed_dir()));
}

// Several cases are near misses. cut_short holds the right session in unfinished JSON, and
// line_feed_session is the right one plus a line feed, so lenient parsing or trimming would
// deliver the message. deeply_nested is well-formed JSON that strains a recursive parser.
INSTANTIATE_TEST_SUITE_P(
    Payloads, BadPayload,
    ::testing::Values(
        PayloadCase{"fifty_megabytes_of_text", [] { return std::string(50'000'000, '{'); }, ""},
        PayloadCase{"invalid_utf8", [] { return std::string("{\"session_id\":\"\xff\xfe\"}"); }, ""},
        PayloadCase{"deeply_nested", [] { return std::string(100'000, '[') + std::string(100'000, ']'); }, ""},
        PayloadCase{"cut_short", [] { return std::string("{\"session_id\":\"") + SESSION; }, ""},
        PayloadCase{"path_as_session", [] { return payload_for("x"); }, "../../morvery/agent"},
        PayloadCase{"line_feed_session", [] { return payload_for("x"); }, std::string(SESSION) + "\n"}),
    [](const ::testing::TestParamInfo<PayloadCase>& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace morv
