// The race's StreamCollector under a flood: a child writing BYTES bytes in LINE-byte lines,
// gathered by the collector's reader thread while the main thread takes a snapshot every
// SNAPSHOT_MS milliseconds, as the race's delivery wait does. Prints one line of figures
// on standard error; exits 1 when the text gathered is not what the child wrote.
//   bench_collector FLOOD_EXE [BYTES [LINE [SNAPSHOT_MS]]]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <thread>

#include "failure/panic.h"
#include "platform/process.h"
#include "race/collector.h"

namespace {

using Clock = std::chrono::steady_clock;

std::size_t argument(int argc, char** argv, int index, std::size_t fallback) {
  if (argc <= index) return fallback;
  const unsigned long long value = std::strtoull(argv[index], nullptr, 10);
  return value == 0 ? fallback : static_cast<std::size_t>(value);
}

double seconds(Clock::duration span) { return std::chrono::duration<double>(span).count(); }

int run(int argc, char** argv) {
  const std::size_t total = argument(argc, argv, 2, 200'000'000);
  const std::size_t line = argument(argc, argv, 3, 100);
  const std::chrono::milliseconds interval(argument(argc, argv, 4, 100));

  skorrel::platform::Command command(argv[1]);
  command.arg(std::to_string(total)).arg(std::to_string(line));
  command.stdout_mode = skorrel::platform::Stdio::pipe;
  const auto start = Clock::now();
  skorrel::StreamCollector collector = skorrel::StreamCollector::start_child(skorrel::platform::Child::spawn(command));

  std::size_t snapshots = 0;
  Clock::duration slowest{};
  std::size_t seen = 0;
  while (collector.listener.try_wait().state == skorrel::platform::ExitCheck::State::running) {
    std::this_thread::sleep_for(interval);
    const auto before = Clock::now();
    seen = collector.snapshot().size();
    slowest = std::max(slowest, Clock::now() - before);
    ++snapshots;
  }
  collector.listener.wait();
  collector.join_reader();
  const std::size_t gathered = collector.snapshot().size();
  const double elapsed = seconds(Clock::now() - start);

  std::fprintf(stderr,
               "collector: %zu bytes in %.3f s = %.1f MB/s; %zu snapshots, the last of %zu bytes, slowest "
               "%.1f ms\n",
               gathered, elapsed, static_cast<double>(gathered) / elapsed / 1e6, snapshots, seen,
               seconds(slowest) * 1e3);
  if (gathered != total) {
    std::fprintf(stderr, "collector: expected %zu bytes\n", total);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_collector FLOOD_EXE [BYTES [LINE [SNAPSHOT_MS]]]\n");
    return 2;
  }
  try {
    return run(argc, argv);
  } catch (const skorrel::Panic& panic) {
    std::fprintf(stderr, "collector: %s\n", panic.text().c_str());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "collector: %s\n", error.what());
  }
  return 1;
}
