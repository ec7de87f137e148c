// The race's and the runner's pieces timed in process, each on its own: what a figure of
// the whole run is made of.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <thread>

#include "failure/capture.h"
#include "platform/process.h"
#include "platform/thread.h"
#include "race/isolated_home.h"
#include "race/shared_text.h"
#include "race/unique_name.h"
#include "runner/channel.h"
#include "runner/report/pieces.h"
#include "runner/report/report_output.h"
#include "text/utf8.h"

namespace {

constexpr std::size_t RUNNER_STACK = 2 * 1024 * 1024;

const std::string& hundred_byte_line() {
  static const std::string line(99, 'x');
  return line;
}

// The home of one race run: temp dir, .claude and its two files, then removal.
void home_setup_and_removal(benchmark::State& state) {
  for (auto _ : state) {
    skorrel::IsolatedHome home = skorrel::setup_isolated_home();
    benchmark::DoNotOptimize(home.path());
  }
}
BENCHMARK(home_setup_and_removal)->Unit(benchmark::kMicrosecond);

void unique_name_made(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(skorrel::unique_name("skorrel"));
}
BENCHMARK(unique_name_made);

// One child from spawn to exit code, standard output piped as the race's children have it.
void child_spawn_and_wait(benchmark::State& state) {
  for (auto _ : state) {
    skorrel::platform::Command command("/bin/true");
    command.stdout_mode = skorrel::platform::Stdio::pipe;
    command.stderr_mode = skorrel::platform::Stdio::pipe;
    skorrel::platform::Child child = skorrel::platform::Child::spawn(command);
    benchmark::DoNotOptimize(child.wait_with_output());
  }
}
BENCHMARK(child_spawn_and_wait)->Unit(benchmark::kMicrosecond);

// A test's thread: our named thread with the runner's stack against std::thread.
void platform_thread_spawn_join(benchmark::State& state) {
  for (auto _ : state) {
    skorrel::platform::Thread thread =
        skorrel::platform::Thread::spawn("trivial::t0000", RUNNER_STACK, [] {});
    thread.join();
  }
}
BENCHMARK(platform_thread_spawn_join)->Unit(benchmark::kMicrosecond);

void std_thread_spawn_join(benchmark::State& state) {
  for (auto _ : state) std::thread([] {}).join();
}
BENCHMARK(std_thread_spawn_join)->Unit(benchmark::kMicrosecond);

// A result crossing from a test thread to the runner's thread.
void channel_send_receive(benchmark::State& state) {
  skorrel::Channel<std::string> channel;
  for (auto _ : state) {
    channel.send(std::string("result"));
    benchmark::DoNotOptimize(channel.receive());
  }
}
BENCHMARK(channel_send_receive);

void capture_buffer_round(benchmark::State& state) {
  for (auto _ : state) {
    auto buffer = std::make_shared<skorrel::CaptureBuffer>();
    skorrel::set_thread_capture(buffer);
    skorrel::print_out("hello\n");
    skorrel::take_thread_capture();
    benchmark::DoNotOptimize(buffer->take());
  }
}
BENCHMARK(capture_buffer_round);

// A report piece to a string, and one flushed to standard output (the driver points it at
// /dev/null): the second is the per-piece write the human formats pay.
void report_piece_to_string(benchmark::State& state) {
  skorrel::StringOutput out;
  skorrel::Pieces pieces(out, false);
  for (auto _ : state) pieces.plain("test trivial::t0000 ... ");
}
BENCHMARK(report_piece_to_string);

void report_piece_to_stdout(benchmark::State& state) {
  skorrel::StdoutOutput out;
  skorrel::Pieces pieces(out, false);
  for (auto _ : state) pieces.plain("test trivial::t0000 ... ");
}
BENCHMARK(report_piece_to_stdout);

// The reader's work per gathered line: the UTF-8 check and the append under the lock.
void line_utf8_check(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(skorrel::text::is_valid_utf8(hundred_byte_line()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 99);
}
BENCHMARK(line_utf8_check);

void shared_text_append_line(benchmark::State& state) {
  auto text = std::make_unique<skorrel::SharedText>();
  std::size_t held = 0;
  for (auto _ : state) {
    text->append_line(hundred_byte_line());
    // Bounded, so the figure is the append and not the memory of millions of lines.
    if (++held == 1'000'000) {
      state.PauseTiming();
      text = std::make_unique<skorrel::SharedText>();
      held = 0;
      state.ResumeTiming();
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 100);
}
BENCHMARK(shared_text_append_line);

// A snapshot of a text of the given size: the delivery wait takes one every 100 ms.
void shared_text_snapshot(benchmark::State& state) {
  skorrel::SharedText text;
  const std::size_t lines = static_cast<std::size_t>(state.range(0)) / 100;
  for (std::size_t i = 0; i < lines; ++i) text.append_line(hundred_byte_line());
  for (auto _ : state) benchmark::DoNotOptimize(text.snapshot());
}
BENCHMARK(shared_text_snapshot)->Arg(1000)->Arg(1'000'000)->Arg(100'000'000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
