#include "runner/report/terminal_description.h"

#include <map>

#include "platform/terminal_info.h"

namespace skorrel {
namespace {

// A description read from the system's compiled terminfo entries, expanded by the system's
// terminfo library.
class CompiledDescription final : public TerminalDescription {
 public:
  explicit CompiledDescription(platform::TerminfoDescription entry) : entry_(std::move(entry)) {}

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

// mintty's colours, which it keeps even where the system has no description for it. Its
// strings take at most the one parameter "%p1%d", so they are expanded here.
class CygwinDescription final : public TerminalDescription {
 public:
  std::string_view name() const override { return "cygwin"; }

  std::optional<int> number(std::string_view capability) const override {
    if (capability == "colors") return 8;
    return std::nullopt;
  }

  bool has_string(std::string_view capability) const override { return find(capability) != nullptr; }

  std::optional<std::string> expand(std::string_view capability, std::span<const int> params) const override {
    const char* format = find(capability);
    if (format == nullptr) return std::nullopt;
    const std::string argument = std::to_string(params.empty() ? 0 : params.front());
    constexpr std::string_view PARAMETER = "%p1%d";
    std::string text(format);
    for (std::size_t at = text.find(PARAMETER); at != std::string::npos; at = text.find(PARAMETER, at)) {
      text.replace(at, PARAMETER.size(), argument);
      at += argument.size();
    }
    return text;
  }

 private:
  static const char* find(std::string_view capability) {
    static const std::map<std::string_view, const char*> STRINGS = {
        {"setaf", "\x1b[3%p1%dm"},
        {"setab", "\x1b[4%p1%dm"},
        {"sgr0", "\x1b[0m"},
        {"bold", "\x1b[1m"},
    };
    const auto found = STRINGS.find(capability);
    return found == STRINGS.end() ? nullptr : found->second;
  }
};

}  // namespace

std::unique_ptr<TerminalDescription> load_compiled_description(std::string_view term) {
  std::optional<platform::TerminfoDescription> entry = platform::load_terminfo(term);
  if (!entry) return nullptr;
  return std::make_unique<CompiledDescription>(std::move(*entry));
}

std::unique_ptr<TerminalDescription> builtin_cygwin_description() { return std::make_unique<CygwinDescription>(); }

std::unique_ptr<TerminalDescription> find_terminal_description(std::optional<std::string_view> term,
                                                               std::optional<std::string_view> msyscon) {
  if (!term) return nullptr;
  if (auto compiled = load_compiled_description(*term)) return compiled;
  if (msyscon == "mintty.exe") return builtin_cygwin_description();
  return nullptr;
}

}  // namespace skorrel
