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

// Characters an argument may hold and still reach a batch file unquoted. Every other one means
// something to cmd.exe (a separator, an operator, an escape, an expansion) or, beyond ASCII,
// may turn into one where a program that the script starts reads its command line in a code
// page.
bool plain_for_batch(wchar_t c) {
  return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') ||
         std::wstring_view(L"#$*+-./:?@\\_").find(c) != std::wstring_view::npos;
}

// `text` with every % made inert. cmd.exe expands %NAME% even within quotes and has no escape
// for a % there. Followed by "%cd:~,%", a % stays itself: "%%" names no variable, the empty
// substring of CD after it expands to nothing, and the text's next % then starts afresh
// instead of closing a name that this one began.
void append_inert_percents(std::wstring& line, std::wstring_view text) {
  for (const wchar_t c : text) {
    line += c;
    if (c == L'%') line += L"%cd:~,%";
  }
}

// One argument of a batch file, which holds no double quote: quoted unless plain, so that
// cmd.exe sees nothing in it but text and passes it on as one parameter.
void append_batch_argument(std::wstring& line, std::wstring_view argument) {
  // Quoted too when it ends in a backslash: the backslashes, doubled before the closing quote,
  // then still end the argument when a script passes it on quoted again, as "%~1".
  if (!argument.empty() && argument.back() != L'\\' &&
      std::all_of(argument.begin(), argument.end(), plain_for_batch)) {
    line += argument;
    return;
  }
  std::size_t trailing = 0;
  while (trailing < argument.size() && argument[argument.size() - 1 - trailing] == L'\\') ++trailing;
  line += L'"';
  append_inert_percents(line, argument);
  line.append(trailing, L'\\');
  line += L'"';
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

bool is_batch_file(std::wstring_view program) {
  const std::size_t last = program.find_last_not_of(L". ");
  if (last == std::wstring_view::npos || last < 3) return false;
  const std::wstring_view extension = program.substr(last - 3, 4);
  const auto is = [extension](std::wstring_view name) {
    return ::CompareStringOrdinal(extension.data(), 4, name.data(), 4, TRUE) == CSTR_EQUAL;
  };
  return is(L".bat") || is(L".cmd");
}

std::optional<std::wstring> make_batch_command_line(std::wstring_view interpreter, std::wstring_view script,
                                                    const std::vector<std::wstring>& args) {
  // cmd.exe toggles its quoting at every double quote and knows no escape for one within
  // quotes, so that the rest of an argument after one ("&calc.exe) would be open to it. Its
  // only way to keep a quote within quotes, doubling it, is read back as one by the C
  // runtime since 2008 but not by CommandLineToArgvW or older runtimes, which split the
  // argument there. And cmd.exe ends a command at a line break, even within quotes.
  constexpr std::wstring_view refused = L"\"\r\n";
  if (script.find_first_of(refused) != std::wstring_view::npos) return std::nullopt;
  for (const std::wstring& arg : args) {
    if (arg.find_first_of(refused) != std::wstring::npos) return std::nullopt;
  }
  std::optional<std::wstring> line = make_command_line(interpreter, {});
  if (!line) return std::nullopt;
  // Command extensions on, which the inert percents need; delayed expansion off whatever the
  // registry says, or every ! would be expanded: in the arguments, and later in the script,
  // which inherits it; no AutoRun commands; and /s: cmd.exe runs the rest of the line as it
  // is, less its first and last double quote.
  *line += L" /e:on /v:off /d /s /c \"\"";
  append_inert_percents(*line, script);
  *line += L'"';
  for (const std::wstring& arg : args) {
    *line += L' ';
    append_batch_argument(*line, arg);
  }
  *line += L'"';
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
