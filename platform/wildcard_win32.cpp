/*
 * Expands patterns through the Win32 file search. expand_wildcards copies plain arguments through
 * and gives the others to matches, whose sorted results take the pattern's place, so the order of
 * the arguments is kept. An empty result, as when only folders match, becomes an OsError there,
 * while other search failures throw from matches itself.
 */
#include <windows.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "platform/detail/wide_win32.h"
#include "platform/os_error.h"
#include "platform/wildcard.h"

namespace skorrel::platform {
namespace {

// The names of the files (not folders) in the pattern's folder that it matches, in name
// order, each with the folder as the pattern wrote it.
std::vector<std::string> matches(const std::string& pattern, std::size_t name_start) {
  const std::string folder = pattern.substr(0, name_start);
  std::vector<std::string> names;
  WIN32_FIND_DATAW found{};
  const HANDLE search = ::FindFirstFileExW(detail::to_wide(pattern).c_str(), FindExInfoBasic, &found,
                                           FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) return names;
    throw OsError("expand " + pattern, static_cast<int>(error));
  }
  do {
    // In a do-while, continue still evaluates the condition, so the search moves on past the
    // folder.
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
    names.push_back(folder + detail::to_utf8(found.cFileName));
  } while (::FindNextFileW(search, &found));
  // Read before FindClose, which may overwrite the last error; only ERROR_NO_MORE_FILES means the
  // listing is complete.
  const DWORD error = ::GetLastError();
  ::FindClose(search);
  if (error != ERROR_NO_MORE_FILES) throw OsError("expand " + pattern, static_cast<int>(error));
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

std::vector<std::string> expand_wildcards(const std::vector<std::string>& args) {
  std::vector<std::string> expanded;
  for (const std::string& arg : args) {
    // The colon covers drive-relative patterns: "C:*.txt" gives name_start 2 and folder "C:". A
    // wildcard before the last separator does not count.
    const std::size_t separator = arg.find_last_of("\\/:");
    const std::size_t name_start = separator == std::string::npos ? 0 : separator + 1;
    if (arg.find_first_of("*?", name_start) == std::string::npos) {
      expanded.push_back(arg);
      continue;
    }
    const std::vector<std::string> names = matches(arg, name_start);
    if (names.empty()) throw OsError("expand " + arg, "no file matches the pattern");
    expanded.insert(expanded.end(), names.begin(), names.end());
  }
  return expanded;
}

}  // namespace skorrel::platform
