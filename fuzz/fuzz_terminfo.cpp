// Terminal descriptions: our expansion of capability strings (delays included), and the
// reading of compiled descriptions by name. The input's first byte picks the path, the next
// nine give the numeric parameters, the rest is a capability string or a terminal name.
// Nothing may crash, whatever the string asks of the parameters.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "fuzz/fuzz_check.h"
#include "platform/terminal_info.h"
#include "runner/report/terminal_description.h"

namespace {

constexpr std::size_t HEADER = 1 + 9;

// Small and extreme values both: the byte's low bits pick a value, the high bit its sign.
int parameter(std::uint8_t byte) {
  constexpr std::array<int, 8> EXTREMES = {0, 1, 7, 8, 255, 65'536, 2'147'483'647, -2'147'483'647 - 1};
  if ((byte & 0xC0) == 0xC0) return EXTREMES[byte & 7];
  return (byte & 0x80) != 0 ? -(byte & 0x3F) : (byte & 0x3F);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < HEADER) return 0;
  std::array<int, 9> params{};
  for (std::size_t i = 0; i < params.size(); ++i) params[i] = parameter(data[1 + i]);
  const std::string_view rest = skorrel::fuzz::as_text(data + HEADER, size - HEADER);

  switch (data[0] % 3) {
    case 0:
      // Any capability string, as a compiled description could hold it.
      (void)skorrel::platform::expand_terminfo(rest, params);
      break;
    case 1: {
      // A terminal name; a description found is expanded capability by capability.
      const std::optional<skorrel::platform::TerminfoDescription> entry = skorrel::platform::load_terminfo(rest);
      if (entry) {
        for (const auto& [name, format] : entry->strings) (void)skorrel::platform::expand_terminfo(format, params);
      }
      break;
    }
    default: {
      // The description used for mintty, with any parameters.
      const auto description = skorrel::builtin_cygwin_description();
      for (const char* capability : {"setaf", "setab", "sgr0", "bold", "sgr"}) {
        (void)description->expand(capability, params);
      }
      (void)description->expand(rest, params);
      break;
    }
  }
  return 0;
}
