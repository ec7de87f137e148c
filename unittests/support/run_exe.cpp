#include "unittests/support/run_exe.h"

#include <filesystem>
#include <fstream>
#include <string_view>

#include "platform/process.h"
#include "platform/temp_dir.h"

namespace skorrel::testing {
namespace {

// Variables that change the reports of the runner; tests start from none of them.
const char* const CLEARED_VARIABLES[] = {
    "TERM", "MSYSCON", "SKORREL_TEST_THREADS", "SKORREL_MIN_STACK", "SKORREL_BACKTRACE", "SKORREL_NOCAPTURE",
    "SKORREL_SHUFFLE", "SKORREL_SHUFFLE_SEED", "SKORREL_TIME_UNIT", "SKORREL_TIME_INTEGRATION", "SKORREL_TIME_DOC",
    "SKORREL_BOOTSTRAP",
};

// Empty where the build has no probe (CMake defines it).
constexpr const char* PROBE = RSS_PROBE_EXE;

ExeResult run_plain(const std::string& program, const std::vector<std::string>& args, const Env& env,
                    const std::optional<std::string>& input) {
  platform::Command command(program);
  command.args = args;
  command.env = env;
  for (const char* name : CLEARED_VARIABLES) {
    bool set = false;
    for (const auto& pair : env) set = set || pair.first == name;
    if (!set) command.remove_env.emplace_back(name);
  }
  command.stdin_mode = input ? platform::Stdio::pipe : platform::Stdio::null;
  command.stdout_mode = platform::Stdio::pipe;
  command.stderr_mode = platform::Stdio::pipe;
  // A failed write of the input is not looked at: a child that refuses its command line exits
  // without reading, and its status and output tell the test what happened.
  platform::ChildOutput output = platform::Child::spawn(command).run_to_end(input ? *input : std::string_view());
  return {std::move(output.out), std::move(output.err), output.code, std::nullopt};
}

}  // namespace

bool memory_probe_available() { return PROBE[0] != '\0'; }

ExeResult run_exe(const std::string& program, const std::vector<std::string>& args, const Env& env,
                  const ExeOptions& options) {
  if (!options.probe_memory || !memory_probe_available()) return run_plain(program, args, env, options.input);
  const platform::TempDir scratch = platform::TempDir::create();
  const std::filesystem::path report = scratch.path() / "peak_kib";
  std::vector<std::string> probe_args{report.string(), program};
  probe_args.insert(probe_args.end(), args.begin(), args.end());
  ExeResult result = run_plain(PROBE, probe_args, env, options.input);
  std::uint64_t peak_kib = 0;
  if (std::ifstream(report) >> peak_kib) result.peak_kib = peak_kib;
  return result;
}

}  // namespace skorrel::testing
