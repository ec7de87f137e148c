/*
 * Looks up terminal capabilities in a terminfo entry that is loaded for a named terminal or built
 * here for mintty. The lookup tries the compiled entry first and falls back to the built-in one.
 * Both sources end up in the same adapter class, which owns its entry, so callers read numbers and
 * expand strings without knowing where the description came from.
 */
#include "runner/report/terminal_description.h"

#include <utility>

#include "platform/terminal_info.h"

namespace skorrel {
namespace {

// A terminfo description, compiled or built in; its strings are expanded by our own
// expander on every system.
class TerminfoEntryDescription final : public TerminalDescription {
 public:
  explicit TerminfoEntryDescription(platform::TerminfoDescription entry) : entry_(std::move(entry)) {}

  std::string_view name() const override { return entry_.name; }

  std::optional<int> number(std::string_view capability) const override {
    const auto found = entry_.numbers.find(capability);
    if (found == entry_.numbers.end()) return std::nullopt;
    return found->second;
  }

  bool has_string(std::string_view capability) const override { return entry_.strings.contains(capability); }

  std::optional<std::string> expand(std::string_view capability, std::span<const int> params) const override {
    const auto found = entry_.strings.find(capability);
    if (found == entry_.strings.end()) return std::nullopt;
    return platform::expand_terminfo(found->second, params);
  }

 private:
  platform::TerminfoDescription entry_;
};

// mintty's colours, which it keeps even where the system has no description for it.
platform::TerminfoDescription cygwin_entry() {
  platform::TerminfoDescription entry;
  entry.name = "cygwin";
  entry.numbers = {{"colors", 8}};
  // %p1 pushes the first parameter and %d prints it, so setaf with 1 expands to an escape followed
  // by [31m, and setab with 1 to one followed by [41m.
  entry.strings = {
      {"setaf", "\x1b[3%p1%dm"},
      {"setab", "\x1b[4%p1%dm"},
      {"sgr0", "\x1b[0m"},
      {"bold", "\x1b[1m"},
  };
  return entry;
}

}  // namespace

std::unique_ptr<TerminalDescription> load_compiled_description(std::string_view term) {
  std::optional<platform::TerminfoDescription> entry = platform::load_terminfo(term);
  if (!entry) return nullptr;
  return std::make_unique<TerminfoEntryDescription>(std::move(*entry));
}

std::unique_ptr<TerminalDescription> builtin_cygwin_description() {
  return std::make_unique<TerminfoEntryDescription>(cygwin_entry());
}

std::unique_ptr<TerminalDescription> find_terminal_description(std::optional<std::string_view> term,
                                                               std::optional<std::string_view> msyscon) {
  // Without TERM there is no description at all, even when msyscon names mintty.
  if (!term) return nullptr;
  if (auto compiled = load_compiled_description(*term)) return compiled;
  // Reached only when the named entry could not be loaded; an unset msyscon compares unequal and
  // ends in nullptr.
  if (msyscon == "mintty.exe") return builtin_cygwin_description();
  return nullptr;
}

}  // namespace skorrel
