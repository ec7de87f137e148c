// JSON string values: the escaped form parses as a JSON string, holds no raw control
// character, and reads back to the (lossily decoded) text.

#include <string>

#include <nlohmann/json.hpp>

#include "fuzz/fuzz_check.h"
#include "text/json_string.h"
#include "text/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using skorrel::fuzz::check;
  const std::string_view input = skorrel::fuzz::as_text(data, size);
  const std::string escaped = skorrel::text::json_string(input);
  for (const char c : escaped) {
    const auto byte = static_cast<unsigned char>(c);
    check(byte >= 0x20 && byte != 0x7F, "no raw control character");
  }
  const nlohmann::json value = nlohmann::json::parse(escaped, nullptr, false);
  check(value.is_string(), "parses as one JSON string");
  check(value.get<std::string>() == skorrel::text::decode_utf8_lossy(input), "reads back to the text");
  return 0;
}
