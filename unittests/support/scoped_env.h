#pragma once
// Changing this process's environment for the length of a test.

#include <optional>
#include <string>

namespace skorrel::testing {

// Sets (or, given nothing, removes) one variable of this process for its children and for
// platform::lookup_env. Values are UTF-8; bytes that are not valid UTF-8 give a value that is
// not Unicode on every system (on Windows, an unpaired surrogate per such byte).
void set_env_var(const std::string& name, const std::optional<std::string>& value);

// set_env_var, and the old state back when it goes out of scope.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::optional<std::string>& value);
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv();

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace skorrel::testing
