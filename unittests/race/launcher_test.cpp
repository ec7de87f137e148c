/*
 * Checks how the launcher builds product commands and runs the listener, send, hook-check and stop
 * invocations. Command tests inspect the built command without starting it. Most of the others
 * start the fake product: the test puts files such as `fake_stdout` or `fake_exit` in a temporary
 * home, runs an invocation there, then compares the returned result and the files the fake
 * recorded. The files must be in place before the start, since the fake reads them as it runs.
 * Start failures use a program path that does not exist and look at the panic message.
 */
#include "race/launcher.h"

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "unittests/race/race_test_support.h"
#include "unittests/support/test_home.h"

namespace skorrel {
namespace {

using testing::FAKE_PRODUCT;
using testing::TestHome;
using testing::panic_message;

constexpr const char* MISSING_EXE = "/nonexistent/skorrel-test/morv";
// Never created: the start fails before any child could use it.
constexpr const char* UNUSED_HOME = "unused-home";

// Rebuilds the fake's environment record in the order the fake writes it. The last two lines are
// passed in whole because each may read `NAME=value` or `NAME unset`.
std::string expected_env(const TestHome& home, const std::string& session_line, const std::string& extra_line) {
  const std::string path = home.path().string();
  return "HOME=" + path + "\nUSERPROFILE=" + path + "\nKESH_HOME=" + (home.path() / ".kesh").string() + "\n" +
         session_line + "\n" + extra_line + "\n";
}

TEST(ProductCommand, CarriesTheIsolatedEnvironmentAndNothingElse) {
  const platform::Command command = product_command("/some/home", "/bin/morv");
  EXPECT_EQ(command.program, "/bin/morv");
  EXPECT_TRUE(command.args.empty());
  // Compared as a vector, so the order of the pairs counts too. KESH_HOME is joined as a path to
  // get the platform's own separator.
  const std::vector<std::pair<std::string, std::string>> env = {
      {"HOME", "/some/home"}, {"USERPROFILE", "/some/home"}, {"KESH_HOME", (std::filesystem::path("/some/home") / ".kesh").string()}};
  EXPECT_EQ(command.env, env);
  EXPECT_EQ(command.stdin_mode, platform::Stdio::inherit);
  EXPECT_EQ(command.stdout_mode, platform::Stdio::inherit);
  EXPECT_EQ(command.stderr_mode, platform::Stdio::inherit);
}

// Ending a product child ends what it started: a launcher script's real program included.
TEST(ProductCommand, StartsEveryProductChildInATreeOfItsOwn) {
  EXPECT_TRUE(product_command("/some/home", "/bin/morv").own_process_tree);
}

TEST(ProductCommand, RunsTheProductByDefault) { EXPECT_EQ(product_command("/h").program, PRODUCT_EXE); }

// A tracer, say, for one invocation: the product's path follows its arguments; the others
// start the product itself.
TEST(ProductCommand, StartsAnInvocationUnderTheProgramNamedForIt) {
  ProductRun product("/bin/morv");
  // The returned words go in front of the product: the first becomes the program, the rest its
  // leading arguments. For send number 2 that gives `strace` with `-o send-2 -- /bin/morv`. An
  // empty list means no wrapper, as the listener shows below.
  product.start_under = [](ProductInvocation invocation, unsigned number) {
    if (invocation != ProductInvocation::send) return std::vector<std::string>{};
    return std::vector<std::string>{"strace", "-o", "send-" + std::to_string(number), "--"};
  };
  const platform::Command send = invocation_command("/some/home", product, ProductInvocation::send, 2);
  EXPECT_EQ(send.program, "strace");
  EXPECT_EQ(send.args, (std::vector<std::string>{"-o", "send-2", "--", "/bin/morv"}));
  EXPECT_EQ(send.env, product_command("/some/home", "/bin/morv").env);
  EXPECT_TRUE(send.own_process_tree);
  const platform::Command listener = invocation_command("/some/home", product, ProductInvocation::listener);
  EXPECT_EQ(listener.program, "/bin/morv");
  EXPECT_TRUE(listener.args.empty());
}

TEST(SpawnProduct, HandsBackTheChildWithItsOutputPipeAndAppliesExtraPairsInOrder) {
  TestHome home;
  home.set("fake_stdout", "listening\n");
  // Later pairs win, over earlier extras and over the isolated environment alike: FAKE_EXTRA ends
  // as `second`, and USERPROFILE as `elsewhere` instead of the home.
  platform::Child child = spawn_product(
      home.path(), listener_args("agent_1"),
      {{"FAKE_EXTRA", "first"}, {"MORV_SESSION_ID", "s"}, {"FAKE_EXTRA", "second"}, {"USERPROFILE", "elsewhere"}},
      FAKE_PRODUCT);
  std::optional<platform::Pipe> out = child.take_stdout();
  ASSERT_TRUE(out);
  std::string bytes;
  char buffer[64];
  // A read of 0 bytes marks the end of the output. Reading to there before waiting keeps a child
  // from blocking on a full pipe while the test waits for its exit.
  for (std::size_t got; (got = out->read(buffer, sizeof buffer)) > 0;) bytes.append(buffer, got);
  EXPECT_EQ(child.wait(), 0);
  EXPECT_EQ(bytes, "listening\n");
  // Only standard output was piped, so there is no pipe to take for the other two streams.
  EXPECT_FALSE(child.take_stdin());
  EXPECT_FALSE(child.take_stderr());
  EXPECT_EQ(home.record("record_args"), "poll\nagent_1\nlisten\n--setup\n--pulse-interval\n10\n");
  const std::string path = home.path().string();
  EXPECT_EQ(home.record("record_env"), "HOME=" + path + "\nUSERPROFILE=elsewhere\nKESH_HOME=" +
                                           (home.path() / ".kesh").string() + "\nMORV_SESSION_ID=s\nFAKE_EXTRA=second\n");
}

TEST(SpawnProduct, FailsWithItsOwnMessageWhenTheChildCannotStart) {
  const std::optional<std::string> message =
      panic_message([] { spawn_product(UNUSED_HOME, listener_args("a"), {}, MISSING_EXE); });
  ASSERT_TRUE(message);
  EXPECT_TRUE(message->starts_with("spawn failed: ")) << *message;
  // Something must follow the prefix, so that the message also carries a reason.
  EXPECT_GT(message->size(), std::string("spawn failed: ").size());
}

TEST(RunSend, WritesTheTokenLineAndGivesBackCodeAndStandardError) {
  TestHome home;
  // The file's presence is what counts, not its content: it makes the fake read its input to the
  // end and record it.
  home.set("fake_read_stdin", "");
  home.set("fake_stdout", "ignored\n");
  // The byte 0xff is not valid UTF-8; it must come back unchanged, as a send's standard error is
  // handed over as raw bytes. Hook-check output is decoded instead.
  home.set("fake_stderr", "refused \xff\n");
  home.set("fake_exit", "3");
  const SendResult result = run_send(home.path(), "agent_1", "RACE_TOKEN_x", FAKE_PRODUCT);
  EXPECT_EQ(result.code, 3);
  EXPECT_EQ(result.stderr_bytes, "refused \xff\n");
  EXPECT_EQ(home.record("record_args"), "send\nagent_1\nracesender\n");
  EXPECT_EQ(home.record("record_stdin"), "RACE_TOKEN_x\n");
  EXPECT_EQ(home.record("record_env"), expected_env(home, "MORV_SESSION_ID unset", "FAKE_EXTRA unset"));
}

TEST(RunSend, FailsWithItsOwnMessageWhenTheChildCannotStart) {
  const std::optional<std::string> message = panic_message([] { run_send(UNUSED_HOME, "a", "t", MISSING_EXE); });
  ASSERT_TRUE(message);
  EXPECT_TRUE(message->starts_with("spawn send failed: ")) << *message;
}

TEST(HookCheckPayload, IsTheSessionObjectWithoutLineEnd) {
  EXPECT_EQ(hook_check_payload("abc"), R"({"session_id":"abc"})");
  // The frame around the session takes 17 bytes, as the empty session shows, and `abc` adds 3.
  EXPECT_EQ(hook_check_payload("abc").size(), 20u);
  EXPECT_EQ(hook_check_payload(""), R"({"session_id":""})");
  EXPECT_EQ(hook_check_payload("").size(), 17u);
  // DEL and letters beyond ASCII as they are, as JSON allows; the quote escaped.
  EXPECT_EQ(hook_check_payload("a\x7f\xc3\xa9\"b"), "{\"session_id\":\"a\x7f\xc3\xa9\\\"b\"}");
}

TEST(RunHookCheck, PassesTheSessionAndDecodesTheOutputWithReplacement) {
  TestHome home;
  home.set("fake_read_stdin", "");
  // The bytes 0xff and 0xfe and the cut-off 0xc3 before the line feed each turn into one U+FFFD,
  // written ef bf bd in UTF-8. The line feed itself survives.
  home.set("fake_stdout", "got \xff\xfe it\xc3\n");
  home.set("fake_stderr", "noise\n");
  const HookCheckResult result = run_hook_check(home.path(), "sess-1", FAKE_PRODUCT);
  EXPECT_EQ(result.code, 0);
  EXPECT_EQ(result.stdout_text, "got \xef\xbf\xbd\xef\xbf\xbd it\xef\xbf\xbd\n");
  EXPECT_EQ(home.record("record_args"), "hook-check\n");
  EXPECT_EQ(home.record("record_stdin"), R"({"session_id":"sess-1"})");
  EXPECT_EQ(home.record("record_env"), expected_env(home, "MORV_SESSION_ID=sess-1", "FAKE_EXTRA unset"));
}

// What a run bounds is kept up to its limit and the rest counted; a send's standard output
// is never kept. Unbounded, as the race test runs them, everything is kept (the tests above).
TEST(RunSendAndHookCheck, KeepTheirOutputsUpToTheLimitsAndCountTheRest) {
  TestHome home;
  home.set("fake_read_stdin", "");
  home.set("fake_stdout", "RACE_TOKEN_a\nRACE_TOKEN_b\n");
  home.set("fake_stderr", "refused: disk on fire\n");
  // 13 bytes for standard output, 8 for standard error. The error text has 22 bytes, so `refused:`
  // is kept and 14 are dropped; the output has two 13-byte token lines, so the first is kept and
  // 13 bytes are dropped.
  const platform::OutputLimits limits{13, 8};
  const SendResult sent = run_send(home.path(), "agent_1", "RACE_TOKEN_x", FAKE_PRODUCT, 1, limits);
  EXPECT_EQ(sent.stderr_bytes, "refused:");
  EXPECT_EQ(sent.stderr_dropped, 14u);
  const HookCheckResult hook = run_hook_check(home.path(), "sess-1", FAKE_PRODUCT, 1, limits);
  EXPECT_EQ(hook.stdout_text, "RACE_TOKEN_a\n");
  EXPECT_EQ(hook.stdout_dropped, 13u);
  EXPECT_EQ(hook.code, 0);
}

TEST(RunHookCheck, AnEmptySessionIsPassedAsEmpty) {
  TestHome home;
  home.set("fake_read_stdin", "");
  run_hook_check(home.path(), "", FAKE_PRODUCT);
  EXPECT_EQ(home.record("record_stdin"), R"({"session_id":""})");
  // Set but empty, which the fake records differently from `MORV_SESSION_ID unset`, the state a
  // send runs in.
  EXPECT_EQ(home.record("record_env"), expected_env(home, "MORV_SESSION_ID=", "FAKE_EXTRA unset"));
}

struct ExitCase {
  const char* fake_exit;
  std::int32_t code;
};

// GoogleTest finds this by argument type and prints the status text for a parameter instead of its
// raw bytes.
void PrintTo(const ExitCase& exit, std::ostream* out) { *out << exit.fake_exit; }

class RunHookCheckExit : public ::testing::TestWithParam<ExitCase> {};

// The status is read as a signed 32-bit number: 0xC0000005 is 3221225477 unsigned, and less
// 4294967296 that is -1073741819. 255 fits and stays positive, so it is not confused with the -1
// of a child ended by a signal.
TEST_P(RunHookCheckExit, ReadsTheExitStatusAsSignedCodeOrMinusOne) {
  TestHome home;
  // Read first: a child that exits before its input is written would turn the exit status
  // under test into a failed write, now and then.
  home.set("fake_read_stdin", "");
  home.set("fake_exit", GetParam().fake_exit);
  EXPECT_EQ(run_hook_check(home.path(), "s", FAKE_PRODUCT).code, GetParam().code);
}

// A POSIX child ended by a signal has no code; a Windows exit status is 32 bits wide and an
// NTSTATUS such as an access violation must come out negative, not as a large unsigned value.
#ifdef _WIN32
constexpr ExitCase PLATFORM_EXIT{"0xC0000005", -1073741819};
#else
constexpr ExitCase PLATFORM_EXIT{"signal", -1};
#endif

INSTANTIATE_TEST_SUITE_P(Statuses, RunHookCheckExit,
                         ::testing::Values(ExitCase{"0", 0}, ExitCase{"1", 1}, ExitCase{"3", 3},
                                           ExitCase{"255", 255}, PLATFORM_EXIT));

TEST(RunHookCheck, FailsWithItsOwnMessageWhenTheChildCannotStart) {
  const std::optional<std::string> message = panic_message([] { run_hook_check(UNUSED_HOME, "s", MISSING_EXE); });
  ASSERT_TRUE(message);
  EXPECT_TRUE(message->starts_with("spawn hook-check failed: ")) << *message;
}

TEST(RunStop, PassesTheAgentWithNoInputAndIgnoresEveryOutcome) {
  TestHome home;
  home.set("fake_read_stdin", "");
  // Far more than a pipe usually buffers, on both streams: a stop that piped them without draining
  // them would leave the child blocked and hang here.
  home.set("fake_stdout", std::string(200'000, 'o'));
  home.set("fake_stderr", std::string(200'000, 'e'));
  home.set("fake_exit", "7");
  run_stop(home.path(), "agent_1", FAKE_PRODUCT);
  EXPECT_EQ(home.record("record_args"), "stop\nagent_1\n");
  // The fake reads until its input ends, so the empty record shows that the stop gave it an input
  // that ends at once.
  EXPECT_EQ(home.record("record_stdin"), "");
  // Unlike the other invocations, a stop that cannot even start must not panic, so there is no
  // message.
  EXPECT_FALSE(panic_message([] { run_stop(UNUSED_HOME, "a", MISSING_EXE); }));
}

}  // namespace
}  // namespace skorrel
