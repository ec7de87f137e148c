#include "morv/system.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace morv {

void prepare_stdio() {
  // Text mode would turn "\n" into "\r\n" on output and end the input at a Ctrl-Z byte;
  // message bodies are bytes and travel unchanged.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
}

std::optional<std::filesystem::path> env_path(std::string_view name) {
  // The wide lookup keeps a home path outside the ANSI code page intact.
  const std::wstring wide_name(name.begin(), name.end());
  const wchar_t* value = _wgetenv(wide_name.c_str());
  if (value == nullptr || *value == L'\0') return std::nullopt;
  return std::filesystem::path(value);
}

}  // namespace morv
