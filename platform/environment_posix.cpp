#include <cstdlib>
#include <string>

#include "platform/environment.h"
#include "text/utf8.h"

namespace skorrel::platform {

EnvLookup lookup_env(std::string_view name) {
  EnvLookup result;
  // getenv would match "A=B" against the variable A whose value starts with "B=".
  if (name.empty() || name.find('=') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos) {
    return result;
  }
  const std::string key(name);
  const char* value = std::getenv(key.c_str());
  if (value == nullptr) return result;
  std::string text(value);
  if (!text::is_valid_utf8(text)) {
    result.state = EnvLookup::State::not_unicode;
    return result;
  }
  result.state = EnvLookup::State::present;
  result.value = std::move(text);
  return result;
}

}  // namespace skorrel::platform
