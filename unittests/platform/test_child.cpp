// The child process of the platform tests, the same program on every system: each mode does
// one thing a test watches.
//   args ARG...          prints each argument (as the platform reads it) and "|"
//   env NAME...          prints each variable's value and "|", or "<unset>|"
//   exit CODE            ends with exit code CODE (unsigned 32-bit where the system has those)
//   exit-now CODE        ends through platform::exit_now, with an exit handler that would
//                        change the code to 99
//   fast-fail            ends through platform::abort_fast
//   cat                  copies standard input to standard output as it comes
//   print OUT ERR        writes OUT to standard output, then ERR to standard error
//   flood BYTES FIRST [CODE]  writes BYTES bytes 'o' to standard output and BYTES bytes 'e'
//                        to standard error, the stream FIRST ("out" or "err") all first,
//                        then ends with exit code CODE (0 when not given)
//   flood-cat BYTES      writes BYTES bytes 'o' to standard output and BYTES bytes 'e' to
//                        standard error, then copies standard input to standard output
//   wait-stdin           reads standard input to its end, then exits 0
//   sleep SECONDS        sleeps, then exits 0
//   tree SECONDS         starts a child of its own ("sleep SECONDS", with the standard streams
//                        inherited, so that it holds them too), prints "started\n", then
//                        sleeps SECONDS and exits 0
//   orphan SECONDS       the same, but exits 0 right after printing, leaving its child running
//   affinity             prints the processors it may run on ("0,2,3") and a newline
//   affinity-child       starts a child of its own in "affinity" mode, with standard output
//                        inherited, and exits with its exit code

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "os_probe.h"
#include "platform/arguments.h"
#include "platform/console.h"
#include "platform/environment.h"
#include "platform/process.h"

namespace {

using skorrel::platform::write_stderr;
using skorrel::platform::write_stdout;

void flood(std::size_t total, bool out_first) {
  const auto write_all = [total](char byte, void (*write)(std::string_view)) {
    const std::string chunk(4096, byte);
    for (std::size_t done = 0; done < total; done += chunk.size()) {
      write(std::string_view(chunk).substr(0, total - done < chunk.size() ? total - done : chunk.size()));
    }
  };
  write_all(out_first ? 'o' : 'e', out_first ? write_stdout : write_stderr);
  write_all(out_first ? 'e' : 'o', out_first ? write_stderr : write_stdout);
}

int run(const std::vector<std::string>& args) {
  if (args.size() < 2) return 100;
  const std::string& mode = args[1];
  const std::vector<std::string> rest(args.begin() + 2, args.end());
  char buffer[65536];
  if (mode == "args") {
    for (const std::string& arg : rest) write_stdout(arg + "|");
    return 0;
  }
  if (mode == "env") {
    for (const std::string& name : rest) {
      const auto value = skorrel::platform::env_text(name);
      write_stdout((value ? *value : std::string("<unset>")) + "|");
    }
    return 0;
  }
  if (mode == "exit" && rest.size() == 1) {
    std::_Exit(static_cast<int>(static_cast<std::uint32_t>(std::strtoul(rest[0].c_str(), nullptr, 10))));
  }
  if (mode == "exit-now" && rest.size() == 1) {
    std::atexit([] { std::_Exit(99); });
    skorrel::platform::exit_now(std::atoi(rest[0].c_str()));
  }
  if (mode == "fast-fail") skorrel::platform::abort_fast();
  if (mode == "cat") {
    while (const std::size_t got = skorrel::testing::read_stdin(buffer, sizeof buffer)) {
      write_stdout(std::string_view(buffer, got));
    }
    return 0;
  }
  if (mode == "print" && rest.size() == 2) {
    write_stdout(rest[0]);
    write_stderr(rest[1]);
    return 0;
  }
  if (mode == "flood" && (rest.size() == 2 || rest.size() == 3)) {
    flood(std::strtoul(rest[0].c_str(), nullptr, 10), rest[1] == "out");
    return rest.size() == 3 ? std::atoi(rest[2].c_str()) : 0;
  }
  if (mode == "flood-cat" && rest.size() == 1) {
    // Nothing of the input is read before both floods are out.
    flood(std::strtoul(rest[0].c_str(), nullptr, 10), true);
    while (const std::size_t got = skorrel::testing::read_stdin(buffer, sizeof buffer)) {
      write_stdout(std::string_view(buffer, got));
    }
    return 0;
  }
  if (mode == "wait-stdin") {
    while (skorrel::testing::read_stdin(buffer, sizeof buffer) != 0) {
    }
    return 0;
  }
  if (mode == "sleep" && rest.size() == 1) {
    std::this_thread::sleep_for(std::chrono::seconds(std::atoi(rest[0].c_str())));
    return 0;
  }
  if ((mode == "tree" || mode == "orphan") && rest.size() == 1) {
    // Released at once: it runs on, whatever becomes of this process.
    skorrel::platform::Child::spawn(skorrel::platform::Command(args[0]).arg("sleep").arg(rest[0]));
    write_stdout("started\n");
    if (mode == "tree") std::this_thread::sleep_for(std::chrono::seconds(std::atoi(rest[0].c_str())));
    return 0;
  }
  if (mode == "affinity") {
    write_stdout(skorrel::testing::processor_list(skorrel::testing::allowed_processors()) + "\n");
    return 0;
  }
  if (mode == "affinity-child") {
    return skorrel::platform::Child::spawn(skorrel::platform::Command(args[0]).arg("affinity")).wait();
  }
  return 100;
}

}  // namespace

int main(int argc, char** argv) { return run(skorrel::platform::process_arguments(argc, argv)); }
