#pragma once
// Running a built executable in a controlled environment and collecting what it printed.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace skorrel::testing {

struct ExeResult {
  std::string out;
  std::string err;
  std::int32_t status = -1;
};

// Runs `program` with `args` and the environment of this process plus `env`; standard input
// is the null device. Colour and terminal settings that could leak in from the developer's
// shell (TERM, MSYSCON and every SKORREL_ variable) are cleared unless `env` sets them.
ExeResult run_exe(const std::string& program, const std::vector<std::string>& args,
                  const std::vector<std::pair<std::string, std::string>>& env = {});

// Replaces every duration in a report by a fixed mark, so that whole outputs compare byte
// for byte: "finished in 1.23s", " <0.012s>", JSON "exec_time" values and JUnit time
// attributes.
std::string mask_durations(const std::string& text);

}  // namespace skorrel::testing
