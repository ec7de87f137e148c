#include "explore/shell_command.h"

#include <string_view>

namespace skorrel::explore {
namespace {

bool is_plain(const std::string& word, std::string_view allowed) {
  return !word.empty() && word.find_first_not_of(allowed) == std::string::npos;
}

constexpr std::string_view ALNUM = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// PowerShell takes U+2018, U+2019, U+201A and U+201B as single quotes too.
bool is_powershell_quote_at(const std::string& word, std::size_t at) {
  if (word[at] == '\'') return true;
  return at + 2 < word.size() && word[at] == '\xE2' && word[at + 1] == '\x80' &&
         (word[at + 2] == '\x98' || word[at + 2] == '\x99' || word[at + 2] == '\x9A' || word[at + 2] == '\x9B');
}

}  // namespace

std::string posix_word(const std::string& word) {
  if (is_plain(word, std::string(ALNUM) + "_-./:=@%+,")) return word;
  std::string quoted = "'";
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string powershell_string(const std::string& word) {
  std::string quoted = "'";
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (is_powershell_quote_at(word, i)) {
      const std::size_t length = word[i] == '\'' ? 1 : 3;
      quoted += word.substr(i, length) + word.substr(i, length);
      i += length - 1;
    } else {
      quoted += word[i];
    }
  }
  return quoted + "'";
}

std::string powershell_word(const std::string& word) {
  // No comma (an array), no @ or $ (splatting, variables), no quote, brace or parenthesis;
  // a backslash is a plain character to PowerShell. A word that begins with a dash is
  // passed as it is to a program.
  if (is_plain(word, std::string(ALNUM) + "_-./:=\\") && word.front() != '.') return word;
  return powershell_string(word);
}

std::string shell_line(const ShellCommand& command, Shell shell) {
  std::string words;
  for (std::size_t i = 0; i < command.words.size(); ++i) {
    if (i > 0) words += ' ';
    words += shell == Shell::posix ? posix_word(command.words[i]) : powershell_word(command.words[i]);
  }
  if (shell == Shell::posix) {
    if (!command.variable) return words;
    return command.variable->first + "=" + posix_word(command.variable->second) + " " + words;
  }
  // The call operator runs a program whose name is quoted.
  const std::string call = "& " + words;
  if (!command.variable) return call;
  const std::string variable = "$env:" + command.variable->first;
  return "& { $saved = " + variable + "; " + variable + " = " + powershell_string(command.variable->second) +
         "; try { " + call + " } finally { " + variable + " = $saved } }";
}

}  // namespace skorrel::explore
