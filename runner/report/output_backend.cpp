#include "runner/report/output_backend.h"

#include "platform/environment.h"
#include "runner/report/terminfo_terminal.h"
#include "runner/report/windows_console_terminal.h"

namespace skorrel {
namespace {

std::unique_ptr<ReportOutput> make_terminfo_terminal() {
  const platform::EnvLookup term = platform::lookup_env("TERM");
  if (term.state == platform::EnvLookup::State::absent) return nullptr;
  // A TERM that is not valid Unicode names no terminal, but it is set, which is all the
  // mintty fallback asks for.
  const std::string_view term_name = term.present() ? std::string_view(term.value) : std::string_view();
  const std::optional<std::string> msyscon = platform::env_text("MSYSCON");
  std::unique_ptr<TerminalDescription> description = find_terminal_description(
      term_name, msyscon ? std::optional<std::string_view>(*msyscon) : std::nullopt);
  if (!description) return nullptr;
  return std::make_unique<TerminfoTerminal>(std::move(description), std::make_unique<StdoutOutput>());
}

}  // namespace

std::unique_ptr<ReportOutput> make_report_output() {
  if (auto terminal = make_terminfo_terminal()) return terminal;
  if (auto console = make_console_terminal()) return console;
  return std::make_unique<StdoutOutput>();
}

}  // namespace skorrel
