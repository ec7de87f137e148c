/*
 * Changes the process environment through setenv and unsetenv.
 */
#include <stdlib.h>

#include "unittests/support/scoped_env.h"

namespace skorrel::testing {

void set_env_var(const std::string& name, const std::optional<std::string>& value) {
  // An empty string still sets the variable; only nullopt removes it.
  if (value) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
}

}  // namespace skorrel::testing
