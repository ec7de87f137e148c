#include <windows.h>

#include <string>

#include "platform/detail/remove_tree.h"

namespace skorrel::platform::detail {
namespace {

// std::filesystem::remove_all stops at the first entry it cannot remove; a child process
// that still lists or writes below the tree makes that happen easily on Windows, and the
// rest of the tree (and the child, which ends only once its directory has gone) would stay.
// This goes on past such entries.
void remove_below(const std::wstring& directory) {
  WIN32_FIND_DATAW entry;
  const HANDLE find = ::FindFirstFileExW((directory + L"\\*").c_str(), FindExInfoBasic, &entry,
                                         FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name(entry.cFileName);
    if (name == L"." || name == L"..") continue;
    const std::wstring path = directory + L"\\" + name;
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_READONLY) {
      ::SetFileAttributesW(path.c_str(), entry.dwFileAttributes & ~FILE_ATTRIBUTE_READONLY);
    }
    // A link to a directory is removed as a link; what it points to is not ours.
    const bool is_directory = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                              (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
    if (is_directory) {
      remove_below(path);
      ::RemoveDirectoryW(path.c_str());
    } else if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      ::RemoveDirectoryW(path.c_str());
    } else {
      ::DeleteFileW(path.c_str());
    }
  } while (::FindNextFileW(find, &entry));
  ::FindClose(find);
}

}  // namespace

void remove_tree(const std::filesystem::path& path) noexcept {
  try {
    const std::wstring root = path.wstring();
    remove_below(root);
    ::RemoveDirectoryW(root.c_str());
  } catch (...) {
    // Out of memory for a path: whatever stands stays.
  }
}

}  // namespace skorrel::platform::detail
