/*
 * Reduces the three-way lookup to an optional; a variable set to empty text still yields a value.
 */
#include "platform/environment.h"

#include <utility>

namespace skorrel::platform {

std::optional<std::string> env_text(std::string_view name) {
  EnvLookup lookup = lookup_env(name);
  if (!lookup.present()) return std::nullopt;
  return std::move(lookup.value);
}

}  // namespace skorrel::platform
