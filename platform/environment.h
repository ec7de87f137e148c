#pragma once
// Environment lookup that tells an absent variable from one whose value is not valid
// Unicode.

#include <optional>
#include <string>
#include <string_view>

namespace skorrel::platform {

struct EnvLookup {
  enum class State { absent, not_unicode, present };
  State state = State::absent;
  std::string value;  // UTF-8; set only when present

  bool present() const noexcept { return state == State::present; }
};

EnvLookup lookup_env(std::string_view name);

// The value when present and valid Unicode, else nothing.
std::optional<std::string> env_text(std::string_view name);

}  // namespace skorrel::platform
