#include "platform/detail/command_line_win32.h"

#include <windows.h>

#include <algorithm>

namespace skorrel::platform::detail {
namespace {

// The name part of an entry. Hidden entries such as "=C:=C:\dir" begin with '=', which
// belongs to their name.
std::wstring_view entry_name(std::wstring_view entry) {
  const std::size_t equals = entry.find(L'=', 1);
  return equals == std::wstring_view::npos ? entry : entry.substr(0, equals);
}

int compare_names(std::wstring_view a, std::wstring_view b) {
  // Ordinal and case-blind: what the system itself does with variable names, independent
  // of the user's locale.
  const int result = ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                            static_cast<int>(b.size()), TRUE);
  return result - CSTR_EQUAL;
}

}  // namespace

void append_quoted_argument(std::wstring& line, std::wstring_view argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
    line += argument;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count as escapes only in front of a quote: double them there, and add
    // one more to escape the quote itself.
    if (c == L'"') {
      line.append(backslashes * 2 + 1, L'\\');
    } else {
      line.append(backslashes, L'\\');
    }
    line += c;
    backslashes = 0;
  }
  // The closing quote follows; backslashes before it are doubled so that it stays one.
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

std::optional<std::wstring> make_command_line(std::wstring_view program, const std::vector<std::wstring>& args) {
  // The program name is parsed by a simpler rule: quotes toggle, backslashes are literal.
  if (program.find(L'"') != std::wstring_view::npos) return std::nullopt;
  std::wstring line;
  if (program.empty() || program.find_first_of(L" \t") != std::wstring_view::npos) {
    line += L'"';
    line += program;
    line += L'"';
  } else {
    line += program;
  }
  for (const std::wstring& arg : args) {
    line += L' ';
    append_quoted_argument(line, arg);
  }
  return line;
}

std::vector<std::wstring> apply_environment(std::vector<std::wstring> entries, const std::vector<std::wstring>& remove,
                                            const std::vector<std::pair<std::wstring, std::wstring>>& set) {
  const auto drop = [&entries](std::wstring_view name) {
    std::erase_if(entries, [name](const std::wstring& entry) { return compare_names(entry_name(entry), name) == 0; });
  };
  for (const std::wstring& name : remove) drop(name);
  for (const auto& [name, value] : set) {
    drop(name);
    entries.push_back(name + L"=" + value);
  }
  std::stable_sort(entries.begin(), entries.end(), [](const std::wstring& a, const std::wstring& b) {
    return compare_names(entry_name(a), entry_name(b)) < 0;
  });
  return entries;
}

std::wstring environment_block(const std::vector<std::wstring>& entries) {
  std::wstring block;
  for (const std::wstring& entry : entries) {
    block += entry;
    block += L'\0';
  }
  // An empty block still needs its two terminating NULs.
  if (entries.empty()) block += L'\0';
  block += L'\0';
  return block;
}

}  // namespace skorrel::platform::detail
