#include "unittests/support/scoped_env.h"

#include <cstdlib>

namespace skorrel::testing {

ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
  // getenv gives the bytes as set, whether or not they are Unicode, so they go back unchanged.
  if (const char* old = std::getenv(name_.c_str())) old_ = std::string(old);
  set_env_var(name_, value);
}

ScopedEnv::~ScopedEnv() { set_env_var(name_, old_); }

}  // namespace skorrel::testing
