// A product for the interrupt tests, which must find a run at a known step. Each
// invocation does the least its step needs, then leaves a file named after the step
// ("listener", "send", "hook-check", "stop") in the directory GATED_MARKERS:
//
//   poll AGENT listen ...  writes the agent's info.json and never ends, ignoring stop
//                          requests: the race waits for it until its stop wait runs out
//   send, hook-check       read their input to its end; print nothing, so the race waits
//                          for a delivery that never comes
//   stop                   ends at once
//
// GATED_HANG names a step that never ends after leaving its file; GATED_NO_INFO set keeps
// the listener from writing info.json.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;

std::string env_or_empty(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

[[noreturn]] void hang() {
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

void reached(const std::string& step) {
  std::ofstream(fs::path(env_or_empty("GATED_MARKERS")) / step) << "";
  if (env_or_empty("GATED_HANG") == step) hang();
}

void read_input() {
  std::string ignored;
  while (std::getline(std::cin, ignored)) {
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "poll" && argc > 2) {
    const fs::path agent_dir = fs::path(env_or_empty("KESH_HOME")) / "morvery" / argv[2];
    fs::create_directories(agent_dir);
    if (std::getenv("GATED_NO_INFO") == nullptr) std::ofstream(agent_dir / "info.json") << R"({"session_id":"gated"})";
    reached("listener");
    hang();
  }
  if (command == "send" || command == "hook-check") read_input();
  reached(command);
  return 0;
}
