/*
 * Reads the argument text of a call as strace prints it and shortens it for display.
 * parse_strace_args collects the quoted strings, the leading descriptor and the directories that
 * strace writes in angle brackets; ArgsShown::args walks the same syntax but writes a shorter
 * text. Both step over strings with string_end and over bracketed paths with strace_decoration_at,
 * so a bracket inside a string is not taken for a decoration.
 */
#include "explore/strace_args.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace skorrel::explore {
namespace {

// Calls whose string arguments are paths; every other call's strings are data.
constexpr std::array<std::string_view, 38> PATH_CALLS{
    "open",     "openat",    "openat2",    "creat",  "stat",     "lstat",      "newfstatat", "statx",
    "access",   "faccessat", "faccessat2", "rename", "renameat", "renameat2",  "unlink",     "unlinkat",
    "mkdir",    "mkdirat",   "rmdir",      "link",   "linkat",   "symlink",    "symlinkat",  "chmod",
    "fchmodat", "chown",     "fchownat",   "lchown", "readlink", "readlinkat", "truncate",   "utimensat",
    "execve",   "chdir",     "utime",      "utimes", "mknod",    "mknodat"};
constexpr std::array<std::string_view, 4> OPEN_CALLS{"open", "openat", "openat2", "creat"};
constexpr std::array<std::string_view, 4> WRITE_CALLS{"write", "writev", "pwrite64", "pwritev"};

template <std::size_t N>
bool listed_in(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

constexpr std::string_view SHORTENED = "…";

// The end of a quoted string that starts at `at` (the opening quote), past its closing
// quote; strace escapes quotes and backslashes inside.
std::size_t string_end(std::string_view text, std::size_t at) {
  // The character after a backslash is skipped, so an escaped quote does not end the string. For
  // "ab" at 0 the result is 4, and callers take the content as end - at - 2 = 2 characters. An
  // unclosed string ends with the text.
  for (std::size_t i = at + 1; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
    } else if (text[i] == '"') {
      return i + 1;
    }
  }
  return text.size();
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Whether a decoration may start at `at`: after a descriptor's number or AT_FDCWD.
bool decoration_may_start(std::string_view text, std::size_t at) {
  // The test for at > 0 must come first, as text[at - 1] is read next. A '<' after anything else
  // is left as ordinary text.
  return at > 0 && at < text.size() && text[at] == '<' &&
         (is_digit(text[at - 1]) || text.substr(0, at).ends_with("AT_FDCWD"));
}

// `path` without "." and ".." components, doubled slashes or a trailing slash, by the
// traced system's rules (POSIX, whatever this one's are: a backslash is a name's own).
std::string posix_normal(std::string_view path) {
  std::vector<std::string_view> names;
  const bool absolute = path.starts_with('/');
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view name = path.substr(0, slash);
    path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
    if (name.empty() || name == ".") continue;
    // A ".." removes the name before it; at the root it is dropped, and at the start of a relative
    // path it is kept. So "/a/./b/../c/" becomes "/a/c", "/.." becomes "/" and "a/../.." becomes
    // "..".
    if (name == ".." && !names.empty() && names.back() != "..") {
      names.pop_back();
    } else if (name != ".." || !absolute) {
      names.push_back(name);
    }
  }
  std::string text = absolute ? "/" : "";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += '/';
    text += names[i];
  }
  return text.empty() ? "." : text;
}

}  // namespace

bool is_path_call(std::string_view name) { return listed_in(PATH_CALLS, name); }
bool is_open_call(std::string_view name) { return listed_in(OPEN_CALLS, name); }
bool is_write_call(std::string_view name) { return listed_in(WRITE_CALLS, name); }

// Gives the position past the closing bracket and the bare path. Brackets without a matching close
// give nothing, and the callers then go on one character further.
std::optional<std::pair<std::size_t, std::string>> strace_decoration_at(std::string_view text, std::size_t at) {
  if (at >= text.size() || text[at] != '<') return std::nullopt;
  // Nested: -yy adds a device's numbers, "1</dev/null<char 1:3>>".
  std::size_t close = at + 1;
  for (std::size_t depth = 1; close < text.size(); ++close) {
    if (text[close] == '<') ++depth;
    if (text[close] == '>' && --depth == 0) break;
  }
  if (close == text.size()) return std::nullopt;
  std::string path(text.substr(at + 1, close - at - 1));
  // The outer brackets are gone by now: "/dev/null<char 1:3>" is cut to "/dev/null". A '<' in a
  // path that does not end with '>' is kept.
  if (const std::size_t device = path.find('<'); device != std::string::npos && path.ends_with('>')) {
    path.resize(device);
  }
  constexpr std::string_view DELETED = " (deleted)";
  if (path.ends_with(DELETED)) path.resize(path.size() - DELETED.size());
  return std::pair{close + 1, std::move(path)};
}

// Each string is stored with the last decoration before it. In "t", 3</d>, "l" the string t gets
// an empty directory and l gets /d. Strings keep strace's escapes as printed.
StraceArgs parse_strace_args(std::string_view text) {
  StraceArgs parsed;
  std::string last_dir;
  std::size_t i = 0;
  // A leading descriptor: "3</home/a>, ..." or "1, ...".
  std::size_t digits = 0;
  while (digits < text.size() && is_digit(text[digits])) ++digits;
  // At most nine digits, so std::stoi cannot overflow an int. The check of the next character
  // keeps an address such as 0x7f from being read as descriptor 0.
  if (digits > 0 && digits < 10 && (digits == text.size() || text[digits] == ',' || text[digits] == '<')) {
    parsed.first_fd = std::stoi(std::string(text.substr(0, digits)));
  }
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"') {
      const std::size_t end = string_end(text, i);
      parsed.strings.push_back({std::string(text.substr(i + 1, end > i + 1 ? end - i - 2 : 0)), last_dir});
      i = end;
      continue;
    }
    if (decoration_may_start(text, i)) {
      if (const auto decoration = strace_decoration_at(text, i)) {
        // Only a decoration directly after the leading number belongs to first_fd; later ones just
        // set the directory.
        if (parsed.first_fd && i == digits) parsed.first_fd_path = decoration->second;
        last_dir = decoration->second;
        i = decoration->first;
        continue;
      }
    }
    ++i;
  }
  return parsed;
}

// With dir "/home/a", "../b" becomes "/home/b" and an empty path means dir itself. An absolute
// path is returned as it is, without normalising, and so is a path whose dir is not absolute, such
// as a pipe's name.
std::string absolute_path(const std::string& path, const std::string& dir) {
  if (path.starts_with('/') || dir.empty() || !dir.starts_with('/')) return path;
  if (path.empty()) return dir;
  return posix_normal(dir + "/" + path);
}

std::size_t count_tokens(std::string_view text, const std::vector<std::string>& tokens) {
  std::size_t count = 0;
  for (const std::string& token : tokens) {
    // An empty token would be found at the same place again and the loop would not end. Matches of
    // one token do not overlap, but different tokens may count the same characters.
    if (token.empty()) continue;
    for (std::size_t at = text.find(token); at != std::string_view::npos; at = text.find(token, at + token.size())) {
      ++count;
    }
  }
  return count;
}

// Both roots are normalised so that they carry no trailing slash; the prefix tests below expect
// the separator right after the root.
ArgsShown::ArgsShown(const std::filesystem::path& home, const std::filesystem::path& shown_from,
                     std::vector<std::string> tokens)
    : home_(posix_normal(home.generic_string())),
      shown_from_(posix_normal(shown_from.generic_string())),
      tokens_(std::move(tokens)) {}

// The separator test keeps "/home/ab" from passing as part of "/home/a". The home directory itself
// is not under it.
bool ArgsShown::under_home(std::string_view path) const {
  return path.size() > home_.size() && path.starts_with(home_) && path[home_.size()] == '/';
}

std::string ArgsShown::relative(std::string_view path) const {
  // shown_from_ is tried first: when it lies inside the home, a path below it loses the longer
  // prefix.
  for (const std::string& root : {shown_from_, home_}) {
    if (path == root) return ".";
    if (path.size() > root.size() && path.starts_with(root) && path[root.size()] == '/') {
      return std::string(path.substr(root.size() + 1));
    }
  }
  return std::string(path);
}

std::string ArgsShown::file(std::string_view path) const {
  std::string shown = relative(path);
  if (shown.size() <= TIMELINE_PATH_SHOWN) return shown;
  // The middle is cut, so the file name at the end stays visible along with the start of the path.
  const std::size_t half = TIMELINE_PATH_SHOWN / 2;
  return shown.substr(0, half) + std::string(SHORTENED) + shown.substr(shown.size() - half);
}

std::string ArgsShown::string(std::string_view text, bool path) const {
  if (path) return file(text);
  std::string shown(text);
  if (shown.size() <= TIMELINE_STRING_SHOWN) return shown;
  std::size_t at = std::string::npos;
  std::size_t length = 0;
  for (const std::string& token : tokens_) {
    const std::size_t found = token.empty() ? std::string::npos : shown.find(token);
    // The strict comparison picks the earliest token in the text, and the one listed first on a
    // tie; a token not found is npos and never wins.
    if (found < at) {
      at = found;
      length = token.size();
    }
  }
  if (at == std::string::npos) return shown.substr(0, TIMELINE_STRING_SHOWN) + std::string(SHORTENED);
  // The token sits in the middle of the window. With a limit of 40 and a token of 10 at 100, the
  // context is 15 and bytes 85 to 125 are shown. A token longer than the limit is shown whole.
  const std::size_t context = TIMELINE_STRING_SHOWN > length ? (TIMELINE_STRING_SHOWN - length) / 2 : 0;
  const std::size_t begin = at > context ? at - context : 0;
  const std::size_t end = std::min(shown.size(), at + length + context);
  return (begin > 0 ? std::string(SHORTENED) : "") + shown.substr(begin, end - begin) +
         (end < shown.size() ? std::string(SHORTENED) : "");
}

std::string ArgsShown::args(std::string_view text, bool paths) const {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"') {
      const std::size_t end = string_end(text, i);
      out += '"';
      out += string(text.substr(i + 1, end > i + 1 ? end - i - 2 : 0), paths);
      out += '"';
      i = end;
      continue;
    }
    if (decoration_may_start(text, i)) {
      if (const auto decoration = strace_decoration_at(text, i)) {
        // A decoration outside the home is dropped and its descriptor stays: 1</dev/null> is shown
        // as 1.
        if (under_home(decoration->second)) out += "<" + file(decoration->second) + ">";
        i = decoration->first;
        continue;
      }
    }
    out += c;
    ++i;
  }
  // Applied to the finished text, since many short arguments can exceed the limit although each
  // string was shortened on its own.
  if (out.size() > TIMELINE_ARGS_SHOWN) {
    out.resize(TIMELINE_ARGS_SHOWN);
    // Not in the middle of a character: back to the start of the one cut.
    while (!out.empty() && (static_cast<unsigned char>(out.back()) & 0xC0) == 0x80) out.pop_back();
    // With its continuation bytes gone, the lead byte (0xC0 and up) cannot stand alone in UTF-8
    // either.
    if (!out.empty() && static_cast<unsigned char>(out.back()) >= 0xC0) out.pop_back();
    out += SHORTENED;
  }
  return out;
}

}  // namespace skorrel::explore
