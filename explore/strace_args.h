#pragma once
// strace's argument text, as -yy writes it: its strings, the paths its descriptors are
// decorated with ("3</home/inbox/m.msg>"), and the text shortened for a timeline, paths
// relative to the trial's home.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace skorrel::explore {

// The most of one string of data shown, of one path (which names a file, so is cut only
// when very long, in its middle), and of a call's whole argument text.
inline constexpr std::size_t TIMELINE_STRING_SHOWN = 48;
inline constexpr std::size_t TIMELINE_PATH_SHOWN = 120;
inline constexpr std::size_t TIMELINE_ARGS_SHOWN = 320;

// A string argument: its text as strace escaped it, and the descriptor decoration that came
// last before it (the directory of an *at call).
struct StringArg {
  std::string text;
  std::string dir;
};

// What a call's argument text holds: its strings, and a leading descriptor (as read, write
// and close have) with its decoration, when it has one.
struct StraceArgs {
  std::vector<StringArg> strings;
  std::optional<int> first_fd;
  std::string first_fd_path;
};

StraceArgs parse_strace_args(std::string_view text);

// Whether a call's string arguments are paths (every other call's are data); whether it opens
// a file and returns its descriptor; whether it writes data to a descriptor.
bool is_path_call(std::string_view name);
bool is_open_call(std::string_view name);
bool is_write_call(std::string_view name);

// The decoration that starts at `at` ("<" after a descriptor's number or AT_FDCWD): where it
// ends, and its path without a device's numbers or " (deleted)"; nothing when there is none.
std::optional<std::pair<std::size_t, std::string>> strace_decoration_at(std::string_view text, std::size_t at);

// `path` made absolute by the directory it was given with, when it is relative and that
// directory is known.
std::string absolute_path(const std::string& path, const std::string& dir);

// How often the tokens occur in `text`.
std::size_t count_tokens(std::string_view text, const std::vector<std::string>& tokens);

// How a timeline shows argument text: paths below `home` relative to `shown_from` when under
// it, else to the home; data around its first token.
class ArgsShown {
 public:
  ArgsShown(const std::filesystem::path& home, const std::filesystem::path& shown_from,
            std::vector<std::string> tokens);

  bool under_home(std::string_view path) const;
  // A path relative, at most TIMELINE_PATH_SHOWN bytes: its beginning and its end.
  std::string file(std::string_view path) const;
  // A string argument: a path as file() shows it; data at most TIMELINE_STRING_SHOWN bytes,
  // around its first token when it holds one.
  std::string string(std::string_view text, bool path) const;
  // Argument (or result) text: its strings as string() shows them (`paths`: they are
  // paths), descriptors' paths relative under the home and left out elsewhere, the whole at
  // most TIMELINE_ARGS_SHOWN bytes.
  std::string args(std::string_view text, bool paths) const;

 private:
  std::string relative(std::string_view path) const;

  std::string home_;
  std::string shown_from_;
  std::vector<std::string> tokens_;
};

}  // namespace skorrel::explore
