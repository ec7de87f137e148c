// A child process for the Windows platform tests: each mode does one thing a test watches.
//   args ARG...        prints each argument (as the platform splits the command line) and "|"
//   env NAME...        prints each variable's value and "|", or "<unset>|"
//   exit CODE          ends with the unsigned 32-bit exit code CODE
//   exit-now CODE      ends through platform::exit_now
//   fast-fail          ends through platform::abort_fast
//   cat                copies standard input to standard output
//   flood BYTES        writes BYTES bytes to standard output and to standard error, in turns
//   wait-stdin         reads standard input to its end, then exits 0

#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/arguments.h"
#include "platform/console.h"
#include "platform/environment.h"

namespace {

void put(const std::string& text) { skorrel::platform::write_stdout(text); }

std::string read_stdin() {
  std::string bytes;
  const HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
  char buffer[4096];
  DWORD got = 0;
  while (::ReadFile(in, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
  return bytes;
}

int run(const std::vector<std::string>& args) {
  if (args.size() < 2) return 100;
  const std::string& mode = args[1];
  const std::vector<std::string> rest(args.begin() + 2, args.end());
  if (mode == "args") {
    for (const std::string& arg : rest) put(arg + "|");
    return 0;
  }
  if (mode == "env") {
    for (const std::string& name : rest) {
      const auto value = skorrel::platform::env_text(name);
      put((value ? *value : std::string("<unset>")) + "|");
    }
    return 0;
  }
  if (mode == "exit" && rest.size() == 1) {
    ::ExitProcess(static_cast<UINT>(std::strtoul(rest[0].c_str(), nullptr, 10)));
  }
  if (mode == "exit-now" && rest.size() == 1) skorrel::platform::exit_now(std::atoi(rest[0].c_str()));
  if (mode == "fast-fail") skorrel::platform::abort_fast();
  if (mode == "cat") {
    put(read_stdin());
    return 0;
  }
  if (mode == "flood" && rest.size() == 1) {
    const std::size_t total = std::strtoul(rest[0].c_str(), nullptr, 10);
    const std::string chunk(4096, 'o');
    const std::string err_chunk(4096, 'e');
    for (std::size_t done = 0; done < total; done += chunk.size()) {
      const std::size_t size = total - done < chunk.size() ? total - done : chunk.size();
      skorrel::platform::write_stdout(std::string_view(chunk).substr(0, size));
      skorrel::platform::write_stderr(std::string_view(err_chunk).substr(0, size));
    }
    return 0;
  }
  if (mode == "wait-stdin") {
    read_stdin();
    return 0;
  }
  return 100;
}

}  // namespace

int main(int argc, char** argv) { return run(skorrel::platform::process_arguments(argc, argv)); }
