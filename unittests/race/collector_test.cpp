#include "race/collector.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>

#include <gtest/gtest.h>

#include "race/launcher.h"
#include "unittests/race/race_test_support.h"
#include "unittests/support/test_home.h"

namespace skorrel {
namespace {

using testing::FAKE_PRODUCT;
using testing::TestHome;
using testing::panic_message;

// Runs a listener that writes `bytes` and ends; the final text once it has been read.
std::string gathered(const std::string& bytes) {
  TestHome home;
  home.set("fake_stdout", bytes);
  StreamCollector collector = StreamCollector::start_child(spawn_product(home.path(), {}, {}, FAKE_PRODUCT));
  collector.listener.wait();
  collector.join_reader();
  return collector.snapshot();
}

struct LineCase {
  const char* name;
  std::string written;
  std::string gathered;
};

void PrintTo(const LineCase& line, std::ostream* out) { *out << line.name; }

class CollectorLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(CollectorLines, GathersEachLineWithOneLineFeed) { EXPECT_EQ(gathered(GetParam().written), GetParam().gathered); }

const std::string LONG_LINE(20'000, 'x');
// Puts the two bytes of "é" on both sides of the reader's 8192-byte buffer boundary.
const std::string SPLIT_CHARACTER = std::string(8191, 'a') + "\xc3\xa9";

INSTANTIATE_TEST_SUITE_P(
    Rules, CollectorLines,
    ::testing::Values(LineCase{"nothing", "", ""}, LineCase{"line_feed", "one\ntwo\n", "one\ntwo\n"},
                      LineCase{"crlf", "one\r\ntwo\n", "one\ntwo\n"},
                      LineCase{"lone_cr_kept", "a\rb\n\r\n", "a\rb\n\n"},
                      LineCase{"cr_cr_lf_loses_one", "a\r\r\n", "a\r\n"},
                      LineCase{"last_line_without_feed", "one\nlast", "one\nlast\n"},
                      LineCase{"cr_at_end_without_feed", "one\r", "one\r\n"},
                      LineCase{"empty_lines", "\n\nx\n", "\n\nx\n"},
                      LineCase{"token_inside_line", "pre TOKEN post\n", "pre TOKEN post\n"},
                      LineCase{"invalid_utf8_stops_reader", "before\n\xff" "body\nafter\n", "before\n"},
                      LineCase{"truncated_utf8_at_end", "ok\nab\xc3", "ok\n"},
                      LineCase{"longer_than_buffer", LONG_LINE + "\ny\n", LONG_LINE + "\ny\n"},
                      LineCase{"character_across_buffers", SPLIT_CHARACTER + "\n", SPLIT_CHARACTER + "\n"},
                      LineCase{"tab_quote_backslash", "t\t\"q\" b\\\n", "t\t\"q\" b\\\n"}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

// A fake listener that writes `output` only once its input ends, and our end of that input.
struct WaitingFake {
  platform::Child child;
  std::optional<platform::Pipe> input;
};

WaitingFake start_waiting_fake(TestHome& home, const std::string& output) {
  home.set("fake_read_stdin", "");
  home.set("fake_stdout", output);
  platform::Command command = product_command(home.path(), FAKE_PRODUCT);
  command.stdin_mode = platform::Stdio::pipe;
  command.stdout_mode = platform::Stdio::pipe;
  platform::Child child = platform::Child::spawn(command);
  std::optional<platform::Pipe> input = child.take_stdin();
  return {std::move(child), std::move(input)};
}

TEST(StreamCollector, FailsWhenTheChildHasNoOutputPipe) {
  TestHome home;
  platform::Command command = product_command(home.path(), FAKE_PRODUCT);
  command.stdout_mode = platform::Stdio::null;
  platform::Child child = platform::Child::spawn(command);
  EXPECT_EQ(panic_message([&] { StreamCollector::start_child(std::move(child)); }), "stream child stdout missing");
}

TEST(StreamCollector, SnapshotsGrowWhileTheListenerRuns) {
  TestHome home;
  WaitingFake fake = start_waiting_fake(home, "late\n");
  platform::Child child = std::move(fake.child);
  std::optional<platform::Pipe> input = std::move(fake.input);
  StreamCollector collector = StreamCollector::start_child(std::move(child));
  // The fake writes only once its input ends, so nothing can have been gathered yet.
  EXPECT_EQ(collector.snapshot(), "");
  input.reset();
  EXPECT_EQ(collector.listener.wait(), 0);
  collector.join_reader();
  EXPECT_EQ(collector.snapshot(), "late\n");
}

// The token's sighting is the reader's: it lies after the listener was let write, and
// no later than the first snapshot that shows the line, however soon that is taken.
TEST(StreamCollector, TheReaderTimesTheLineThatHoldsTheWatchedToken) {
  using Clock = SharedText::Clock;
  TestHome home;
  WaitingFake fake = start_waiting_fake(home, "first\npre TOKEN post\nTOKEN again\n");
  platform::Child child = std::move(fake.child);
  std::optional<platform::Pipe> input = std::move(fake.input);
  StreamCollector collector = StreamCollector::start_child(std::move(child));
  collector.watch_for({"TOKEN"});
  EXPECT_FALSE(collector.copies().front().first_seen);

  // The fake writes only once its input ends.
  const Clock::time_point let_write = Clock::now();
  input.reset();
  // Looked for as often as the thread can, so that the line is shown as soon as it is there.
  std::optional<Clock::time_point> shown;
  for (const Clock::time_point give_up = let_write + std::chrono::seconds(30); !shown && Clock::now() < give_up;) {
    const TextSnapshot text = collector.snapshot();
    const Clock::time_point now = Clock::now();
    if (text.view().find("TOKEN") != std::string_view::npos) shown = now;
    std::this_thread::yield();
  }
  ASSERT_TRUE(shown) << "the token line never showed";
  EXPECT_EQ(collector.listener.wait(), 0);
  collector.join_reader();

  const std::optional<Clock::time_point> sighted = collector.copies().front().first_seen;
  ASSERT_TRUE(sighted);
  EXPECT_LE(let_write, *sighted);
  EXPECT_LE(*sighted, *shown);
}

TEST(StreamCollector, ReleaseLeavesTheListenerRunningAndTheReaderDetached) {
  TestHome home;
  WaitingFake fake = start_waiting_fake(home, "after release\n");
  platform::Child child = std::move(fake.child);
  std::optional<platform::Pipe> input = std::move(fake.input);
  {
    // Joining here would wait for ever: the listener only ends once its input does.
    StreamCollector collector = StreamCollector::start_child(std::move(child));
  }
  // Killing the listener would have closed this pipe; the write succeeds, the fake
  // reads its input, writes its output into the detached reader and ends.
  input->write_all("still there\n");
  input.reset();
  // The fake records its input only once it has read it to the end.
  const std::filesystem::path record = home.path() / "record_stdin";
  for (int i = 0; i < 1000 && !(std::filesystem::exists(record) && std::filesystem::file_size(record) > 0); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(home.record("record_stdin"), "still there\n");
}

}  // namespace
}  // namespace skorrel
