/*
 * Serializes through nlohmann::json on one line, replacing invalid UTF-8 instead of throwing.
 */
#include "tests/skorrel/json_text.h"

#include <nlohmann/json.hpp>

namespace skorrel {

std::string json_string(std::string_view text) {
  return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace skorrel
