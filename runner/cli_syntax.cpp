/*
 * Turns the argument list into an OptionMatches, or into the text of the first violation. A single
 * walk with a shared cursor sends double-dash arguments to the long-option path and other dashed
 * ones to the letter-group path; either may advance the cursor to take a separate value. The
 * option table decides which names exist, which need a value and which may repeat. What a value
 * means is not examined here.
 */
#include "runner/cli_syntax.h"

#include <string_view>

#include "text/utf8.h"

namespace skorrel {
namespace {

std::string quoted_name(std::string_view name) { return "'" + std::string(name) + "'"; }

const OptionEntry* find_long(std::string_view name) {
  for (const OptionEntry& entry : option_table()) {
    // Entries may lack a long name, and `--=x` yields an empty name; without the first test the
    // two would match.
    if (!entry.long_name.empty() && entry.long_name == name) return &entry;
  }
  return nullptr;
}

// `letter` is one character, possibly several bytes long; only ASCII letters name options.
const OptionEntry* find_short(std::string_view letter) {
  if (letter.size() != 1) return nullptr;
  for (const OptionEntry& entry : option_table()) {
    if (entry.short_name != '\0' && entry.short_name == letter.front()) return &entry;
  }
  return nullptr;
}

// Walks the arguments once, recording options and free arguments; stops at the first
// violation.
class SyntaxPass {
 public:
  explicit SyntaxPass(const std::vector<std::string>& args) : args_(args) {}

  std::optional<std::string> run() {
    for (next_ = 0; next_ < args_.size();) {
      const std::string& arg = args_[next_++];
      if (arg == "--") {
        while (next_ < args_.size()) matches_.add_free(args_[next_++]);
        break;
      }
      std::optional<std::string> error;
      // A lone `-` and an empty argument count as free arguments. The size test also has to come
      // first because the next branch reads `arg[1]`.
      if (arg.size() < 2 || arg.front() != '-') {
        matches_.add_free(arg);
      } else if (arg[1] == '-') {
        error = long_option(std::string_view(arg).substr(2));
      } else {
        error = short_group(std::string_view(arg).substr(1));
      }
      if (error) return error;
    }
    // Reached only when the walk found no violation, so an unknown option is reported ahead of a
    // repeated one.
    return repeated_option();
  }

  OptionMatches take_matches() { return std::move(matches_); }

 private:
  std::optional<std::string> long_option(std::string_view body) {
    const std::size_t equals = body.find('=');
    const std::string_view name = body.substr(0, equals);
    // Being optional, this tells `--skip=`, which gives an empty value, from `--skip`, which takes
    // the next argument.
    std::optional<std::string_view> inline_value;
    if (equals != std::string_view::npos) inline_value = body.substr(equals + 1);

    // A one-character long name is that letter's short option.
    const bool one_char = !name.empty() && text::decode_first(name).length == name.size();
    const OptionEntry* entry = one_char ? find_short(name) : find_long(name);
    if (entry == nullptr) return "Unrecognized option: " + quoted_name(name);
    if (!entry->takes_value()) {
      if (inline_value) return "Option " + quoted_name(name) + " does not take an argument";
      matches_.add(entry->id, {});
      return std::nullopt;
    }
    if (inline_value) {
      matches_.add(entry->id, std::string(*inline_value));
      return std::nullopt;
    }
    return value_from_next(*entry, name);
  }

  std::optional<std::string> short_group(std::string_view letters) {
    while (!letters.empty()) {
      const std::size_t length = text::decode_first(letters).length;
      const std::string_view letter = letters.substr(0, length);
      letters.remove_prefix(length);
      const OptionEntry* entry = find_short(letter);
      if (entry == nullptr) return "Unrecognized option: " + quoted_name(letter);
      if (!entry->takes_value()) {
        matches_.add(entry->id, {});
        continue;
      }
      // The rest of the group is the value: `-qZabc` records `q` as a switch and then `Z` with
      // `abc`. Letters after a value-taking option are therefore never read as options.
      if (!letters.empty()) {
        matches_.add(entry->id, std::string(letters));
        return std::nullopt;
      }
      return value_from_next(*entry, letter);
    }
    return std::nullopt;
  }

  std::optional<std::string> value_from_next(const OptionEntry& entry, std::string_view written) {
    if (next_ >= args_.size()) return "Argument to option " + quoted_name(written) + " missing";
    // The next argument is taken whatever it looks like: in `--skip --list` the text `--list`
    // becomes the filter, and even `--` loses its special role here.
    matches_.add(entry.id, args_[next_++]);
    return std::nullopt;
  }

  std::optional<std::string> repeated_option() const {
    for (const OptionEntry& entry : option_table()) {
      // Switches store an empty text per occurrence, so the size counts them too. Both spellings
      // share one id, which makes `-q --quiet` a repetition.
      if (entry.repeatable || matches_.values_of(entry.id).size() < 2) continue;
      const std::string_view name =
          entry.long_name.empty() ? std::string_view(&entry.short_name, 1) : entry.long_name;
      return "Option " + quoted_name(name) + " given more than once";
    }
    return std::nullopt;
  }

  const std::vector<std::string>& args_;
  std::size_t next_ = 0;
  OptionMatches matches_;
};

}  // namespace

std::optional<std::string> OptionMatches::value(OptionId id) const {
  const std::vector<std::string>& values = values_of(id);
  if (values.empty()) return std::nullopt;
  return values.front();
}

SyntaxResult parse_syntax(const std::vector<std::string>& args) {
  SyntaxPass pass(args);
  std::optional<std::string> error = pass.run();
  // On an error the matches are still handed over, holding what was recorded before the walk
  // stopped.
  return {pass.take_matches(), std::move(error)};
}

}  // namespace skorrel
