#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>

#include "platform/arguments.h"
#include "platform/detail/wide_win32.h"

namespace skorrel::platform {

std::vector<std::string> process_arguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) {
    // Without the wide form, the C runtime's narrow one is the best there is.
    if (argv == nullptr || argc <= 0) return {};
    return std::vector<std::string>(argv, argv + argc);
  }
  std::vector<std::string> args;
  args.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) args.push_back(detail::to_utf8(wide[i]));
  ::LocalFree(wide);
  return args;
}

std::string program_command(const std::string& first_argument) {
  std::wstring path(32768, L'\0');
  const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  if (length == 0 || length >= path.size()) return first_argument;
  path.resize(length);
  return detail::to_utf8(path);
}

}  // namespace skorrel::platform
