#include "unittests/support/run_exe.h"

#include <regex>

#include "platform/process.h"

namespace skorrel::testing {
namespace {

// Variables that change the reports of the runner; tests start from none of them.
const char* const CLEARED_VARIABLES[] = {
    "TERM", "MSYSCON", "SKORREL_TEST_THREADS", "SKORREL_MIN_STACK", "SKORREL_BACKTRACE", "SKORREL_NOCAPTURE",
    "SKORREL_SHUFFLE", "SKORREL_SHUFFLE_SEED", "SKORREL_TIME_UNIT", "SKORREL_TIME_INTEGRATION", "SKORREL_TIME_DOC",
    "SKORREL_BOOTSTRAP",
};

}  // namespace

ExeResult run_exe(const std::string& program, const std::vector<std::string>& args,
                  const std::vector<std::pair<std::string, std::string>>& env) {
  platform::Command command(program);
  command.args = args;
  command.env = env;
  for (const char* name : CLEARED_VARIABLES) {
    bool set = false;
    for (const auto& pair : env) set = set || pair.first == name;
    if (!set) command.remove_env.emplace_back(name);
  }
  command.stdin_mode = platform::Stdio::null;
  command.stdout_mode = platform::Stdio::pipe;
  command.stderr_mode = platform::Stdio::pipe;
  platform::Child child = platform::Child::spawn(command);
  platform::ChildOutput output = child.wait_with_output();
  return {std::move(output.out), std::move(output.err), output.code};
}

std::string mask_durations(const std::string& text) {
  static const std::regex finished(R"(finished in [0-9]+\.[0-9]{2}s)");
  static const std::regex suffix(R"( <[0-9]+\.[0-9]{3}s>)");
  static const std::regex json_time(R"("exec_time": [0-9.]+)");
  static const std::regex junit_time(R"( time="[0-9.]+")");
  std::string masked = std::regex_replace(text, finished, "finished in #.##s");
  masked = std::regex_replace(masked, suffix, " <#.###s>");
  masked = std::regex_replace(masked, json_time, "\"exec_time\": #");
  return std::regex_replace(masked, junit_time, " time=\"#\"");
}

}  // namespace skorrel::testing
