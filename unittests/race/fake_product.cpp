// A stand-in for the product in the launcher and collector tests. It does what files in
// its HOME tell it and records what it was given there, so a test can check both sides of
// an invocation byte for byte:
//
//   fake_stdout, fake_stderr  bytes to write to standard output / error
//   fake_read_stdin           present: read standard input to its end first
//   fake_exit                 the exit status ("0x..." for all 32 bits), or "signal" to end by SIGTERM
//
//   record_args               the arguments, one per line
//   record_env                HOME, USERPROFILE, KESH_HOME, MORV_SESSION_ID and FAKE_EXTRA
//                             as NAME=VALUE lines, "NAME unset" when absent
//   record_stdin              the bytes read from standard input

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "platform/console.h"

namespace {

namespace fs = std::filesystem;

std::optional<std::string> read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_bytes(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Straight to the handles: the C runtime's text mode on Windows would add a carriage
// return before every line feed.
void put(void (*write)(std::string_view), const std::string& bytes) {
  try {
    write(bytes);
  } catch (const std::exception&) {
  }
}

}  // namespace

int main(int argc, char** argv) {
  const char* home_value = std::getenv("HOME");
  if (home_value == nullptr) return 100;
  const fs::path home(home_value);

  std::string args;
  for (int i = 1; i < argc; ++i) args += std::string(argv[i]) + "\n";
  write_bytes(home / "record_args", args);

  std::string env;
  for (const char* name : {"HOME", "USERPROFILE", "KESH_HOME", "MORV_SESSION_ID", "FAKE_EXTRA"}) {
    const char* value = std::getenv(name);
    env += value == nullptr ? std::string(name) + " unset\n" : std::string(name) + "=" + value + "\n";
  }
  write_bytes(home / "record_env", env);

  if (fs::exists(home / "fake_read_stdin")) {
    std::string input;
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, stdin)) > 0;) input.append(buffer, got);
    write_bytes(home / "record_stdin", input);
  }

  if (const auto out = read_bytes(home / "fake_stdout")) put(skorrel::platform::write_stdout, *out);
  if (const auto err = read_bytes(home / "fake_stderr")) put(skorrel::platform::write_stderr, *err);

  const std::string exit_text = read_bytes(home / "fake_exit").value_or("0");
  if (exit_text == "signal") std::raise(SIGTERM);
  // "0x..." gives the whole 32-bit status, which only Windows keeps.
  if (exit_text.starts_with("0x")) return static_cast<int>(std::strtoul(exit_text.c_str(), nullptr, 16));
  return std::atoi(exit_text.c_str());
}
